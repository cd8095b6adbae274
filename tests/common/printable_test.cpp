// Untrusted text in messages and log lines: readable UTF-8 kept, everything
// that could steer a terminal or cut a line shown as \xNN, long text cut.
#include "common/printable.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct PrintableCase {
    std::string text;
    std::size_t maxBytes;
    std::string shown;
};

class PrintableTest : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, ShowsTheTextSafely) {
    EXPECT_EQ(prelume::Printable(GetParam().text, GetParam().maxBytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, PrintableTest,
                         testing::Values(PrintableCase{"FEIJÃO 1,5L ‹x›", 80, "FEIJÃO 1,5L ‹x›"},
                                         PrintableCase{"\x1B[2J\r\n\t\x7F", 80, "\\x1B[2J\\x0D\\x0A\\x09\\x7F"},
                                         PrintableCase{"a\0b"s, 80, "a\\x00b"},
                                         PrintableCase{"C1 \xC2\x85 end", 80, "C1 \\xC2\\x85 end"},
                                         PrintableCase{"latin1 \xE3 \xED\xA0\x80 \xF4\x90\x80\x80", 80,
                                                       "latin1 \\xE3 \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
                                         PrintableCase{"back\\slash", 80, "back\\\\slash"},
                                         PrintableCase{"0123456789", 4, "0123..."},
                                         PrintableCase{"ÃÃ", 3, "Ã\\xC3..."}));

}  // namespace
