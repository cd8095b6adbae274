// The number test of the first price, on its own: grammar and sign.
#include "lookup/positive_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using prelume::IsPositiveNumber;

// The separator is not part of a case: the suite below passes a comma throughout, and the dot and
// the longer separator have their own test.
struct NumberCase {
    std::string value;
    bool positive;
};

class CommaSeparator : public testing::TestWithParam<NumberCase> {};

TEST_P(CommaSeparator, DecidesFound) { EXPECT_EQ(IsPositiveNumber(GetParam().value, ","), GetParam().positive); }

// The whole string has to fit the grammar, so "24.90" fails on its dot and "1 " on its blank. A
// digit on one side of the separator is enough (",5" and "5,"), but an exponent needs digits
// before it and after it. Sign and zero are judged on the digits before the exponent: "0E5" is not
// positive, while "1E-99999" is, though as a double it would round to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaSeparator,
    testing::Values(
        NumberCase{"24,90", true}, NumberCase{"1E2", true}, NumberCase{",5", true}, NumberCase{"5,", true},
        NumberCase{"+0,01", true}, NumberCase{"5", true}, NumberCase{"1e-2", true}, NumberCase{"1E+2", true},
        NumberCase{"0", false}, NumberCase{"0,00", false}, NumberCase{"-1", false}, NumberCase{"abc", false},
        NumberCase{"R$ 24,90", false}, NumberCase{"24.90", false}, NumberCase{"1.234,56", false}, NumberCase{"", false},
        NumberCase{",", false}, NumberCase{"+", false}, NumberCase{"-,", false}, NumberCase{"E5", false},
        NumberCase{",E5", false}, NumberCase{"1E", false}, NumberCase{"1E+", false}, NumberCase{"1E2,5", false},
        NumberCase{"1,2,3", false}, NumberCase{"+-1", false}, NumberCase{" 1", false}, NumberCase{"1 ", false},
        NumberCase{"1 E2", false}, NumberCase{"0x1A", false}, NumberCase{"inf", false}, NumberCase{"nan", false},
        NumberCase{"INF", false}, NumberCase{"1d", false},
        NumberCase{"\xD9\xA1", false},  // ARABIC-INDIC DIGIT ONE is no digit here
        NumberCase{"-0", false}, NumberCase{"-0,0E5", false}, NumberCase{"0E5", false}, NumberCase{"-5E-3", false},
        NumberCase{"+5E-3", true},
        // Values a double cannot hold are still read by their digits.
        NumberCase{"1E99999", true}, NumberCase{"1E-99999", true}, NumberCase{"0E99999", false},
        NumberCase{"-1E99999", false}, NumberCase{"1E999999999999999999999", true},
        NumberCase{"0," + std::string(400, '0') + "1", true}, NumberCase{"0," + std::string(400, '0'), false},
        NumberCase{std::string(400, '9'), true}, NumberCase{"-" + std::string(400, '9'), false}));

TEST(NumberTest, SeparatorIsTheGivenOne) {
    EXPECT_TRUE(IsPositiveNumber("24.90", "."));
    EXPECT_FALSE(IsPositiveNumber("24,90", "."));
    EXPECT_TRUE(IsPositiveNumber(".5", "."));
    // The comma is no grouping mark here: with "." as separator it is a foreign character, and the
    // number is refused.
    EXPECT_FALSE(IsPositiveNumber("1,234.56", "."));
    // The literal is split before the 5 because a hex escape takes every hex digit that follows
    // it: "\xAB5" would be read as one escape too large for a char.
    EXPECT_TRUE(
        IsPositiveNumber("1\xD9\xAB"
                         "5",
                         "\xD9\xAB"));  // a separator of more than one byte
}

}  // namespace
