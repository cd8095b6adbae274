// The demo catalogue: valid EAN-13 codes, the terminal's field hint among
// them, and every product shown by the terminal's query as it should be.
#include "server/demo_catalogue.h"
#include "server/money.h"
#include "tests/server/server_process.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using prelume::server::DemoProducts;
using prelume::server::FormatPrice;
using prelume::server::Product;
using namespace prelume::test;

bool ValidEan13(const std::string& code) {
    if (code.size() != 13) return false;
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        if (code[i] < '0' || code[i] > '9') return false;
        sum += (code[i] - '0') * (i % 2 ? 3 : 1);
    }
    return code[12] - '0' == (10 - sum % 10) % 10;
}

TEST(DemoCatalogueTest, HoldsUniqueValidEan13CodesWithTheFieldHintAmongThem) {
    const auto products = DemoProducts();
    EXPECT_GE(products.size(), 40u);
    std::set<std::string> codes;
    for (const Product& p : products) {
        EXPECT_TRUE(ValidEan13(p.barcode)) << p.barcode;
        EXPECT_TRUE(codes.insert(p.barcode).second) << "twice: " << p.barcode;
        EXPECT_GT(p.price1Cents, 0) << p.barcode;
        EXPECT_FALSE(p.description.empty());
    }
    EXPECT_TRUE(codes.count("7899567248924"));
}

class DemoThroughTheTerminalQueryTest : public testing::TestWithParam<char> {};

// Runs the terminal's own query against a freshly started demo server, with
// the decimal separator agreed on both sides.
TEST_P(DemoThroughTheTerminalQueryTest, EveryProductShowsItsTextAndAMissingCodeIsNotFound) {
    const char separator = GetParam();
    const std::string sep(1, separator);
    TempDir dir;
    ServerProcess server(dir.File("demo.db"), {"--decimal-separator", sep, "--quiet"});
    const std::string port = std::to_string(server.Port());
    for (const Product& p : DemoProducts()) {
        const auto result = RunProgram(
            PRELUME_QUERY_BIN, {"--decimal-separator", sep, "--timeout-ms", "5000", "127.0.0.1", port, p.barcode});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::string shown = result.out;
        if (!shown.empty() && shown.back() == '\n') shown.pop_back();
        EXPECT_EQ(shown, p.description + "\r\n\r\n" + p.label1 + ": R$ " + FormatPrice(p.price1Cents, separator) +
                             "\r\n" + p.label2 + ": R$ " + FormatPrice(*p.price2Cents, separator))
            << p.barcode;
    }
    const auto missing =
        RunProgram(PRELUME_QUERY_BIN, {"--decimal-separator", sep, "--timeout-ms", "5000", "127.0.0.1", port, "123"});
    EXPECT_NE(missing.out.find("O produto 123 não foi encontrado!"), std::string::npos) << missing.out;
}

INSTANTIATE_TEST_SUITE_P(Separators, DemoThroughTheTerminalQueryTest, testing::Values(',', '.'));

// A server and a terminal that disagree on the separator find nothing: the
// reason the run command passes the locale's separator to the server.
TEST(DemoSeparatorMismatchTest, TerminalWithAnotherSeparatorFindsNothing) {
    TempDir dir;
    ServerProcess server(dir.File("demo.db"), {"--decimal-separator", ",", "--quiet"});
    const auto result = RunProgram(PRELUME_QUERY_BIN, {"--decimal-separator", ".", "--timeout-ms", "5000", "127.0.0.1",
                                                       std::to_string(server.Port()), "7899567248924"});
    EXPECT_NE(result.out.find("O produto 7899567248924 não foi encontrado!"), std::string::npos) << result.out;
}

}  // namespace
