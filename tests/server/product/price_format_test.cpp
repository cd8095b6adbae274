// Prices in catalogue files and on pages: exact cents, no guessing.
#include "server/product/money.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using prelume::server::FormatPrice;
using prelume::server::ParsePrice;

struct PriceCase {
    const char* text;
    std::optional<std::int64_t> cents;
};

class ParsePriceTest : public testing::TestWithParam<PriceCase> {};

TEST_P(ParsePriceTest, ReadsExactCentsOrRefuses) { EXPECT_EQ(ParsePrice(GetParam().text), GetParam().cents); }

INSTANTIATE_TEST_SUITE_P(Cases, ParsePriceTest,
                         testing::Values(PriceCase{"24,90", 2490}, PriceCase{"24.90", 2490}, PriceCase{"24,9", 2490},
                                         PriceCase{"24", 2400}, PriceCase{",5", 50}, PriceCase{"5,", 500},
                                         PriceCase{" 0,01 ", 1},
                                         PriceCase{"0.29", 29},  // 0.29 is not exact in binary floating point
                                         PriceCase{"1.15", 115}, PriceCase{"999999999999,99", 99999999999999},
                                         PriceCase{"1.234,56", std::nullopt},  // thousands separator
                                         PriceCase{"1,234", std::nullopt},     // three decimals: a thousands separator?
                                         PriceCase{"-1,00", std::nullopt}, PriceCase{"+1,00", std::nullopt},
                                         PriceCase{"R$ 2,00", std::nullopt}, PriceCase{"1e2", std::nullopt},
                                         PriceCase{"", std::nullopt}, PriceCase{",", std::nullopt},
                                         PriceCase{"1 000", std::nullopt}, PriceCase{"9999999999999", std::nullopt}));

TEST(FormatPriceTest, WritesTwoDecimalsWithTheSeparator) {
    EXPECT_EQ(FormatPrice(2490, ','), "24,90");
    EXPECT_EQ(FormatPrice(5, '.'), "0.05");
    EXPECT_EQ(FormatPrice(100, ','), "1,00");
    EXPECT_EQ(FormatPrice(99999999999999, ','), "999999999999,99");
}

}  // namespace
