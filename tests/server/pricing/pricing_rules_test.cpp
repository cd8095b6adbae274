// The pricing rules on their own: GTIN check digits and spellings, scale
// label layouts, quantities and unit prices with their rounding, the shop's
// wall clock and the bounds of a promotion.
#include "server/base/error.h"
#include "server/pricing/gtin.h"
#include "server/pricing/promotion.h"
#include "server/pricing/scale_label.h"
#include "server/pricing/unit_price.h"

#include <gtest/gtest.h>

namespace {

using namespace prelume::server;

// Exercises the pricing functions directly, with no server or catalogue. Numbers are integers in
// fixed units: money in cents, net quantities in thousandths of their unit, weights in grams,
// wall-clock times in minutes or seconds since 1970, and UTC instants in milliseconds. Parsers are
// tested with accepted and refused text, and several are paired with their formatter in a round
// trip. Calculations are tested at their rounding edges and beyond the range of a 64-bit integer,
// where they must give no result.
TEST(GtinTest, CheckDigitsOfEveryLength) {
    // From the right, the digits before the check digit weigh 3, 1, 3 and so on. For 9638507 that
    // makes 21 + 0 + 15 + 8 + 9 + 6 + 27 = 86, and 4 more reaches the next multiple of ten, so the
    // check digit is 4.
    for (const char* good : {"96385074", "036000291452", "7899567248924", "17899567248921"}) {
        EXPECT_TRUE(HasGtinCheckDigit(good)) << good;
    }
    // Besides wrong check digits, these cover a blank or a letter in a code of the right length,
    // and text too short to be a code.
    for (const char* bad : {"96385075", "036000291453", "7899567248925", "7899567 48924", "", "5", "789956724892a"}) {
        EXPECT_FALSE(HasGtinCheckDigit(bad)) << bad;
    }
}

TEST(GtinTest, UpcAAndEan13AreTwoSpellingsOfOneNumber) {
    // A leading 0 leaves the check digit valid: the weights are counted from the right, and a 0
    // adds nothing to the sum.
    EXPECT_EQ(OtherGtinSpelling("036000291452"), "0036000291452");
    EXPECT_EQ(OtherGtinSpelling("0036000291452"), "036000291452");
    EXPECT_EQ(OtherGtinSpelling("036000291453"), std::nullopt);    // bad check digit
    EXPECT_EQ(OtherGtinSpelling("7899567248924"), std::nullopt);   // an EAN-13 without a leading 0
    EXPECT_EQ(OtherGtinSpelling("96385074"), std::nullopt);        // EAN-8 stays itself
    EXPECT_EQ(OtherGtinSpelling("00036000291452"), std::nullopt);  // and so does GTIN-14
}

TEST(ScaleLayoutTest, DefaultLayoutsReadTheirLabels) {
    const auto layouts = ParseScaleLayouts(kDefaultScaleLayouts);
    ASSERT_EQ(layouts.size(), 3u);
    const auto read = [&](const char* code) { return ReadScaleLabel(code, layouts); };
    // 2 0149 0 000284 0: the fixed 0 fits the first layout only, the 2 0 prefix the third too.
    auto labels = read("2014900002840");
    // Every layout that fits gives a reading, in the order of the layouts. One label can therefore
    // name several candidate products.
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].productCode, "0149");
    EXPECT_EQ(labels[0].value, ScaleValue::kPrice);
    EXPECT_EQ(labels[0].amount, 284);
    // Split as 2 014900 00284 0: six code digits followed by a five-digit price.
    EXPECT_EQ(labels[1].productCode, "014900");
    EXPECT_EQ(labels[1].amount, 284);
    // Split as 20 14900 00284 0: here the same 284 is a weight in grams, not cents.
    EXPECT_EQ(labels[2].productCode, "14900");
    EXPECT_EQ(labels[2].value, ScaleValue::kWeight);
    EXPECT_EQ(labels[2].amount, 284);
    labels = read("2000202003500");
    ASSERT_EQ(labels.size(), 3u);
    // 20 00202 00350 0 reads as product 00202 at 350 g. The leading zeros of the code are kept,
    // because it is text and not a number.
    EXPECT_EQ(labels[2].productCode, "00202");
    EXPECT_EQ(labels[2].amount, 350);
    EXPECT_TRUE(read("2000202003501").empty());  // bad check digit
    EXPECT_TRUE(read("7899567248924").empty());  // not an in-store code
    EXPECT_TRUE(read("201490000284").empty());   // 12 digits
    // The word "none" is accepted as a setting and yields no layouts, so no code is read as a
    // scale label.
    EXPECT_TRUE(ReadScaleLabel("2014900002840", ParseScaleLayouts("none")).empty());
}

TEST(ScaleLayoutTest, LowerCaseAndBlanksAroundAreTaken) {
    const auto layouts = ParseScaleLayouts(" 2cccccxpppppv , 2CCCCCCWWWWWV");
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[0].pattern, "2CCCCCXPPPPPV");
    EXPECT_EQ(layouts[0].codeLength, 5u);
    // Counted from 0: the 2 is at 0, the five C at 1 to 5, the X at 6, so the value starts at 7.
    EXPECT_EQ(layouts[0].valueStart, 7u);
    EXPECT_EQ(layouts[1].value, ScaleValue::kWeight);
}

struct BadLayout {
    const char* text;
    const char* message;
};

class BadLayoutTest : public testing::TestWithParam<BadLayout> {};

// Only UsageError is caught, so an exception of another type fails the test as well. The message
// is matched as a substring.
TEST_P(BadLayoutTest, IsRefusedSayingWhy) {
    try {
        ParseScaleLayouts(GetParam().text);
        FAIL() << "accepted " << GetParam().text;
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// A trailing comma leaves an empty second layout, hence "has 0 characters". Positions in messages
// count from 1, so the Q of 2CCCCQPPPPPPV is character 6. A layout with neither P nor W gets the
// same "not both" message as one that mixes them.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BadLayoutTest,
    testing::Values(BadLayout{"2CCCC0PPPPPV", "has 12 characters"}, BadLayout{"", "has 0 characters"},
                    BadLayout{"2CCCC0PPPPPPV,", "has 0 characters"}, BadLayout{"3CCCC0PPPPPPV", "must begin with 2"},
                    BadLayout{"2CCCC0PPPPPP0", "must end with V"}, BadLayout{"2CCVC0PPPPPPV", "no other V"},
                    BadLayout{"2CC0CCPPPPPPV", "C digits must stand together"}, BadLayout{"2CCCC0PPPWWWV", "not both"},
                    BadLayout{"2CCCCC000000V", "not both"}, BadLayout{"20000000PPPPV", "1 to 10 C digits"},
                    BadLayout{"2CCCCCPPPPPPPV", "has 14"}, BadLayout{"2CCCCQPPPPPPV", "'Q' at character 6"},
                    BadLayout{"2CCPPPPPPPPPV", "more than 7"}));

TEST(QuantityTest, ReadAndWrittenBack) {
    // Amounts are held in thousandths, so "1,5" is 1500 and "0,05" is 50. Comma and dot are both
    // read as the decimal sign, while the writer uses the one it is given and drops trailing
    // zeros.
    for (const auto& [text, milli, written] :
         std::vector<std::tuple<const char*, std::int64_t, const char*>>{{"500", 500000, "500"},
                                                                         {"1,5", 1500, "1.5"},
                                                                         {" 0.125 ", 125, "0.125"},
                                                                         {"0,05", 50, "0.05"},
                                                                         {",5", 500, "0.5"},
                                                                         {"9999999.999", 9999999999, "9999999.999"}}) {
        EXPECT_EQ(ParseQuantityMilli(text), milli) << text;
        EXPECT_EQ(FormatQuantity(milli, '.'), written) << text;
        EXPECT_EQ(ParseQuantityMilli(FormatQuantity(milli, '.')), milli);
    }
    // Zero is refused in any spelling. So are a fourth decimal, as in "1,2345", and an eighth
    // digit before the decimal sign, as in "12345678".
    for (const char* bad : {"0", "0,000", "", "-1", "1,2345", "1 000", "12345678", "1e3", "1,5,0", "kg"}) {
        EXPECT_EQ(ParseQuantityMilli(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(ParseNetUnit("KG"), NetUnit::kKilogram);
    EXPECT_EQ(ParseNetUnit("L"), NetUnit::kLitre);
    EXPECT_EQ(ParseNetUnit("lt"), std::nullopt);
    // Every unit's written name must be readable again, so a new unit needs both its name and its
    // parsing.
    for (NetUnit unit : {NetUnit::kGram, NetUnit::kKilogram, NetUnit::kMillilitre, NetUnit::kLitre, NetUnit::kUnit}) {
        EXPECT_EQ(ParseNetUnit(NetUnitName(unit)), unit);
    }
}

struct UnitCase {
    std::int64_t priceCents;
    NetQuantity quantity;
    // Cents for one whole basis unit, that is per kilogram, litre or piece, even when the quantity
    // is given in grams or millilitres.
    std::int64_t unitCents;
    UnitBasis basis;
};

class UnitPriceTest : public testing::TestWithParam<UnitCase> {};

TEST_P(UnitPriceTest, IsRoundedHalfUpToTheCent) {
    const auto unit = UnitPriceOf(GetParam().priceCents, GetParam().quantity);
    // The result is optional; stopping here keeps the lines below from dereferencing an empty one.
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->cents, GetParam().unitCents);
    EXPECT_EQ(unit->basis, GetParam().basis);
}

// 1890 cents for 500 g is 1890 * 1000 / 500 = 3780 per kg, and 0.5 kg must give the same. 799
// cents for 2 litres is 399.5 and rounds up to 400. The smallest quantity, 0.001 g, scales the
// price by a million.
INSTANTIATE_TEST_SUITE_P(
    Quantities, UnitPriceTest,
    testing::Values(UnitCase{1890, {500000, NetUnit::kGram}, 3780, UnitBasis::kKilogram},
                    UnitCase{1890, {500, NetUnit::kKilogram}, 3780, UnitBasis::kKilogram},
                    UnitCase{749, {900000, NetUnit::kMillilitre}, 832, UnitBasis::kLitre},  // 832.2
                    UnitCase{799, {2000, NetUnit::kLitre}, 400, UnitBasis::kLitre},         // 399.5: up
                    UnitCase{1290, {12000, NetUnit::kUnit}, 108, UnitBasis::kUnit},         // 107.5: up
                    UnitCase{1000, {3000, NetUnit::kUnit}, 333, UnitBasis::kUnit},          // 333.33
                    UnitCase{2000, {3000, NetUnit::kUnit}, 667, UnitBasis::kUnit},          // 666.67
                    UnitCase{1, {1, NetUnit::kGram}, 1000000, UnitBasis::kKilogram},        // 0.001 g
                    UnitCase{999, {85000, NetUnit::kGram}, 11753, UnitBasis::kKilogram}));  // 11752.94

TEST(UnitPriceTest, AbsurdResultsGiveNone) {
    // About 10^14 cents times 1,000,000 is 10^20, far above the 9.2 * 10^18 that a signed 64-bit
    // integer holds. The answer must be empty, not a wrapped number.
    EXPECT_EQ(UnitPriceOf(99'999'999'999'999, {1, NetUnit::kGram}), std::nullopt);
    EXPECT_EQ(WeighedTotal(9'999'999, 99'999'999'999'999), std::nullopt);
}

TEST(WeighedTotalTest, IsRoundedHalfUpToTheCent) {
    // Grams times cents per kilogram, divided by 1000: 512 * 6990 / 1000 = 3578.88, so 3579. A
    // tiny weight may round to a total of 0, which is still a result.
    EXPECT_EQ(WeighedTotal(512, 6990), 3579);   // 3578.88
    EXPECT_EQ(WeighedTotal(350, 4490), 1572);   // 1571.5: up
    EXPECT_EQ(WeighedTotal(333, 1001), 333);    // 333.333
    EXPECT_EQ(WeighedTotal(1, 499), 0);         // 0.499
    EXPECT_EQ(WeighedTotal(1000, 5990), 5990);  // exact
    // The reverse calculation, from a total back to grams: 480 * 1000 / 1599 = 300.19, so 300. A
    // price of 0 per kilogram would mean dividing by zero and gives no weight.
    EXPECT_EQ(WeightOfTotal(480, 1599), 300);   // 300.19 g
    EXPECT_EQ(WeightOfTotal(3579, 6990), 512);
    EXPECT_EQ(WeightOfTotal(100, 0), std::nullopt);
}

TEST(LocalTimeTest, ReadAndWrittenBack) {
    // Counts wall-clock minutes from the start of 1970, with no time zone involved. The second of
    // January at 01:01 is one day of 1440 minutes plus 61. Either a blank or a T may separate date
    // and time.
    EXPECT_EQ(ParseLocalMinute("1970-01-01 00:00"), 0);
    EXPECT_EQ(ParseLocalMinute("1970-01-02T01:01"), 24 * 60 + 61);
    EXPECT_EQ(ParseLocalMinute("2024-02-29 23:59"), 28'487'519);
    for (const char* text : {"2026-12-01 08:00", "2024-02-29 23:59", "9999-12-31 23:59", "1970-01-01 00:00"}) {
        const auto minute = ParseLocalMinute(text);
        ASSERT_TRUE(minute) << text;
        EXPECT_EQ(FormatLocalMinute(*minute), text);
    }
    // Covers dates that do not exist, hours and minutes out of range, times before 1970, and near
    // misses in form. The "+026" case makes sure that a sign is not read as part of a four-digit
    // year.
    for (const char* bad : {"2026-02-29 08:00", "2026-13-01 08:00", "2026-12-01 24:00", "2026-12-01 08:60",
                            "2026-12-01", "2026-12-01 8:00", "01/12/2026 08:00", "1969-12-31 23:59",
                            "2026-12-01 08:00:00", "2026-12-01x08:00", "+026-12-01 08:00"}) {
        EXPECT_EQ(ParseLocalMinute(bad), std::nullopt) << bad;
    }
    // One second gives 1000, so instants are in milliseconds, unlike the minutes of
    // ParseLocalMinute. The T and the closing Z are both required.
    EXPECT_EQ(ParseUtcInstant("1970-01-01T00:00:01Z"), 1000);
    EXPECT_EQ(ParseUtcInstant("2026-12-01T03:00:00"), std::nullopt);
    EXPECT_EQ(ParseUtcInstant("2026-12-01 03:00:00Z"), std::nullopt);
}

TEST(PromotionTest, RunsFromItsStartUpToItsEnd) {
    // Start and end are in local minutes, while PromotionRuns takes local seconds, hence the
    // factor 60. The start second is included and the end second is not, so a promotion that
    // begins at minute 2000 would not overlap this one.
    const Promotion promotion{100, 1000, 2000};
    EXPECT_FALSE(PromotionRuns(promotion, 1000 * 60 - 1));
    EXPECT_TRUE(PromotionRuns(promotion, 1000 * 60));
    EXPECT_TRUE(PromotionRuns(promotion, 2000 * 60 - 1));
    EXPECT_FALSE(PromotionRuns(promotion, 2000 * 60));
}

TEST(ShopClockTest, ReadsTheWallClockOfItsTimeZone) {
    // The argument of LocalSecondAt is in UTC milliseconds and its result in local seconds, so the
    // expected minute is multiplied by 60.
    const std::int64_t utc = *ParseUtcInstant("2026-12-01T03:00:00Z");
    const std::int64_t midnight = *ParseLocalMinute("2026-12-01 00:00") * 60;
    // In December 2026 São Paulo is 3 hours behind UTC, so 03:00 UTC is midnight there. Manaus is
    // one hour further behind and Noronha one hour less.
    EXPECT_EQ(ShopClock("America/Sao_Paulo").LocalSecondAt(utc), midnight);
    EXPECT_EQ(ShopClock("America/Manaus").LocalSecondAt(utc), midnight - 3600);
    EXPECT_EQ(ShopClock("America/Noronha").LocalSecondAt(utc), midnight + 3600);
    EXPECT_EQ(ShopClock("UTC").LocalSecondAt(utc), midnight + 3 * 3600);
    // Brasília kept summer time until 2019: 2018-12-01 03:00 UTC was 01:00 there.
    EXPECT_EQ(ShopClock("America/Sao_Paulo").LocalSecondAt(*ParseUtcInstant("2018-12-01T03:00:00Z")),
              *ParseLocalMinute("2018-12-01 01:00") * 60);
    // A second argument fixes the instant the clock takes as now, so the result does not depend on
    // when the test runs.
    EXPECT_EQ(ShopClock("America/Sao_Paulo", utc).LocalSecondNow(), midnight);
    EXPECT_TRUE(ShopClock::IsKnownZone("America/Sao_Paulo"));
    EXPECT_FALSE(ShopClock::IsKnownZone("America/Atlantis"));
    EXPECT_FALSE(ShopClock::IsKnownZone(""));
    // The constructor throws for an unknown zone, while IsKnownZone answers the same question
    // without an exception.
    EXPECT_THROW(ShopClock("Mars/Olympus"), ServerError);
}

}  // namespace
