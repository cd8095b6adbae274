// A serving server while an import replaces every price: each answer holds
// the old prices or the new ones, never a mix, and never an error.
#include "lookup/page_reader.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <random>

namespace {

using prelume::ExtrairCampo;
using prelume::RemoverTags;
using prelume::server::Product;
using namespace prelume::test;

constexpr int kProducts = 100000;

std::string Code(int i) { return std::to_string(7800000000000LL + i); }

TEST(ImportWhileServingTest, QueriesSeeOnlyOldOrNewPricesAndNewOnesStay) {
    TempDir dir;
    {
        std::vector<Product> oldProducts;
        for (int i = 0; i < kProducts; ++i) oldProducts.push_back({Code(i), "ANTIGO", "Varejo", 100, "Atacado", 90});
        WriteCatalogue(dir.File("c.db"), oldProducts);
        std::ofstream csv(dir.File("new.csv"), std::ios::binary);
        csv << "barcode,description,label1,price1,label2,price2\r\n";
        for (int i = 0; i < kProducts; ++i) csv << Code(i) << ",NOVO,Varejo,2.00,Atacado,1.80\r\n";
    }
    ServerProcess server(dir.File("c.db"), {"--quiet"});

    ChildProcess import(PRELUME_SERVER_BIN, {"import", dir.File("new.csv"), "--catalogue", dir.File("c.db")});
    std::mt19937 random(7);
    bool seen_new = false;
    int oldAnswers = 0, new_answers = 0;
    Connection connection(server.Port());
    auto query = [&] {
        const std::string code = Code(static_cast<int>(random() % kProducts));
        ASSERT_TRUE(connection.Send("GET /barcode?param=" + code + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        const auto response = connection.Receive();
        ASSERT_EQ(response.status, 200) << code;
        const std::string page = RemoverTags(response.body);
        const std::string fields = ExtrairCampo(page, "Descricao:") + " " + ExtrairCampo(page, "Preco1:") + " " +
                                   ExtrairCampo(page, "Preco2:");
        if (fields == "NOVO 2,00 1,80") {
            seen_new = true;
            ++new_answers;
        } else {
            ASSERT_EQ(fields, "ANTIGO 1,00 0,90") << code;
            ASSERT_FALSE(seen_new) << "old prices after new ones, for " << code;
            ++oldAnswers;
        }
    };
    while (import.Running()) {
        query();
        if (HasFatalFailure()) return;
    }
    ASSERT_EQ(import.Wait(), 0) << import.ErrorText();
    // The server takes up a committed import within its poll and the time to
    // read the catalogue: a fraction of a second here, bounded generously.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!seen_new && std::chrono::steady_clock::now() < deadline) {
        query();
        if (HasFatalFailure()) return;
    }
    for (int i = 0; i < 50; ++i) {
        query();
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(oldAnswers, 0) << "the import ended before a query ran: make the file bigger";
    EXPECT_TRUE(seen_new);
}

}  // namespace
