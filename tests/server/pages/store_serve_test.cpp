// `prelume-server serve --store` on a chain's catalogue: servers of two stores
// and of the chain on one catalogue file, each answering with its store's own
// prices where the catalogue has them and the chain's elsewhere.
#include "lookup/page_reader.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace prelume::test;
using namespace std::chrono_literals;

// One product the chain prices alone, one with a price of its own in each
// store, one that only loja-12 sells.
const std::string kChainCsv = Lines({
    "barcode,description,price1,store",
    "7891000315507,CAFÉ 500G,18.90,",
    "7899567248924,ARROZ 5KG,24.90,",
    "7899567248924,ARROZ 5KG,23.90,loja-12",
    "7899567248924,ARROZ 5KG,25.49, loja-7 ",
    "2000000000015,PÃO DA CASA,9.99,loja-12",
});

// Returns Preco1 as the page reader sees it, such as "23,90", or the status as digits when it is
// not 200. A test can thus compare a price and a missing product in the same way, with "404"
// standing for the latter.
std::string Price1(int port, const std::string& code) {
    const auto response = Get(port, "/barcode?param=" + code);
    if (response.status != 200) return std::to_string(response.status);
    return prelume::ExtrairCampo(prelume::RemoverTags(response.body), "Preco1:");
}

class StoreServeTest : public testing::Test {
protected:
    // Runs before each test, so every test starts from a freshly imported catalogue. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        WriteFile(dir_.File("rede.csv"), kChainCsv);
        const auto result = RunServerCommand({"import", dir_.File("rede.csv"), "--catalogue", Catalogue()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The count is of rows, not of distinct barcodes: the five rows cover three codes, one of
        // them priced for the chain and for two stores.
        ASSERT_NE(result.err.find("imported 5 products"), std::string::npos) << result.err;
    }
    std::string Catalogue() const { return dir_.File("c.db"); }
    TempDir dir_;
};

struct Expected {
    std::vector<std::string> args;  // of serve
    std::string arroz, cafe, pao;   // Preco1, or the status when not 200
    std::string health;             // in /health
    std::string startLog;           // in the line that says it listens
};

TEST_F(StoreServeTest, EachStoreAnswersWithItsOwnPriceElseTheChains) {
    // A store's own row wins over the chain's, and a code without a row for either gives 404. So
    // loja-12 has 3 products: its own arroz at 23,90, the chain's café at 18,90 and its own pão at
    // 9,99. The row for " loja-7 " is found under "loja-7", so the blanks are gone after import.
    // No row names loja-3, yet it starts and serves the chain's prices.
    const std::vector<Expected> servers = {
        {{"--store", "loja-12"}, "23,90", "18,90", "9,99", "\"products\":3,", "3 products, store 'loja-12'"},
        {{"--store", "loja-7"}, "25,49", "18,90", "404", "\"products\":2,", "2 products, store 'loja-7'"},
        {{"--store", "loja-3"}, "24,90", "18,90", "404", "\"store\":\"loja-3\"", "2 products, store 'loja-3'"},
        {{}, "24,90", "18,90", "404", "\"products\":2,", "2 products, decimal"},
    };
    // All four servers are kept running together before the first question is asked, so they
    // really share one catalogue file. The vector holds pointers, so its growth moves no
    // ServerProcess.
    std::vector<std::unique_ptr<ServerProcess>> running;
    for (const Expected& e : servers) {
        std::vector<std::string> args = e.args;
        args.push_back("--quiet");
        running.push_back(std::make_unique<ServerProcess>(Catalogue(), args));
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const Expected& e = servers[i];
        const int port = running[i]->Port();
        SCOPED_TRACE(e.args.empty() ? "the chain" : e.args.back());
        EXPECT_EQ(Price1(port, "7899567248924"), e.arroz);
        EXPECT_EQ(Price1(port, "7891000315507"), e.cafe);
        EXPECT_EQ(Price1(port, "2000000000015"), e.pao);
        // The arroz code without its last digit: a partial code must not find the product.
        EXPECT_EQ(Price1(port, "789956724892"), "404");
        const std::string health = Get(port, "/health").body;
        EXPECT_NE(health.find(e.health), std::string::npos) << health;
        // The store field must be present exactly when --store was given.
        EXPECT_EQ(health.find("\"store\":") != std::string::npos, !e.args.empty()) << health;
        EXPECT_NE(running[i]->Process().ErrorText().find(e.startLog), std::string::npos)
            << running[i]->Process().ErrorText();
    }
}

// A store's server serves a row of its own imported while it runs.
TEST_F(StoreServeTest, ARowImportedForTheStoreIsServedWithoutARestart) {
    ServerProcess store(Catalogue(), {"--store", "loja-7", "--quiet"});
    // Shows the chain's price before the import, so the later 17,50 can come only from the new
    // row.
    ASSERT_EQ(Price1(store.Port(), "7891000315507"), "18,90");
    WriteFile(dir_.File("loja7.csv"),
              Lines({"barcode,description,price1,store", "7891000315507,CAFÉ 500G,17.50,loja-7"}));
    // The file holds a single row. With --merge the rows already in the catalogue must stay, which
    // the last check confirms through loja-7's earlier arroz price.
    const auto result = RunServerCommand({"import", dir_.File("loja7.csv"), "--catalogue", Catalogue(), "--merge"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string price;
    // The running server may take a while to show the import, so it is asked every 100 ms for up
    // to 10 s. The loop ends early on the expected price; otherwise the last answer is left in
    // price for the check below to report. A steady clock keeps the deadline independent of
    // changes to the system time.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        price = Price1(store.Port(), "7891000315507");
        if (price == "17,50") break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(price, "17,50");
    EXPECT_EQ(Price1(store.Port(), "7899567248924"), "25,49");
}

TEST_F(StoreServeTest, StoreComesFromTheConfigFile) {
    // The key stands in the [serve] section and bears the option's name without its dashes.
    WriteFile(dir_.File("server.conf"), "[serve]\nstore = loja-12\n");
    ServerProcess server(Catalogue(), {"--config", dir_.File("server.conf"), "--quiet"});
    EXPECT_EQ(Price1(server.Port(), "7899567248924"), "23,90");
}

struct BadStore {
    std::string name;
    std::string store;
    std::string says;
};

void PrintTo(const BadStore& c, std::ostream* os) { *os << c.name; }

// The base class already derives from testing::Test, so only the parameter interface is added. Its
// SetUp provides a valid catalogue, which leaves the store ID as the reason for the refusal.
class BadStoreTest : public StoreServeTest, public testing::WithParamInterface<BadStore> {};

// An ID that no row can carry would serve the chain's prices without a word.
TEST_P(BadStoreTest, IsRefusedBeforeServing) {
    const auto result =
        RunServerCommand({"serve", "--listen", "127.0.0.1:0", "--catalogue", Catalogue(), "--store", GetParam().store});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("--store takes a store's ID as the catalogue keeps it, not '"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
}

// For blanks and angle brackets the message quotes the form the catalogue would keep. The long ID
// has 65 bytes, one over the limit, and a lone E7 is an incomplete UTF-8 sequence.
INSTANTIATE_TEST_SUITE_P(Ids, BadStoreTest,
                         testing::Values(BadStore{"BlanksAround", " loja-12", "keeps it as 'loja-12'"},
                                         BadStore{"AngleBrackets", "<loja>", "keeps it as '‹loja›'"},
                                         BadStore{"TooLong", std::string(65, 'l'),
                                                  "65 bytes, more than the 64 a store's ID may have"},
                                         BadStore{"NotUtf8", "loja\xE7", "not valid UTF-8"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
