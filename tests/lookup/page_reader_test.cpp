#include "lookup/page_reader.h"
#include "common/price_page.h"
#include "tests/support/page_reader_reference.h"
#include "tests/support/sample_page.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using prelume::ExtractFields;
using prelume::ExtrairCampo;
using prelume::RemoverTags;
using prelume::RemoveTagsInPlace;
using prelume::ScanLevel;
using namespace std::string_literals;

namespace {

// Every case runs at each scan level this machine has; a failure names the level.
#define FOR_EACH_SCAN_LEVEL(level)                                   \
    for (const ScanLevel level : prelume::ScanLevelsOfThisMachine()) \
        if (SCOPED_TRACE(prelume::ScanLevelName(level)); false) {    \
        } else

// RemoverTags at one level, checked against the in-place form at the same level.
std::string Stripped(std::string_view page, ScanLevel level) {
    std::string inPlace(page);
    RemoveTagsInPlace(inPlace, level);
    const std::string text = RemoverTags(page, level);
    EXPECT_EQ(inPlace, text) << "in place";
    return text;
}

struct TagCase {
    std::string page;
    std::string expected;
};

class RemoverTagsTest : public testing::TestWithParam<TagCase> {};

TEST_P(RemoverTagsTest, StripsTagsAndTrims) {
    EXPECT_EQ(RemoverTags(GetParam().page), GetParam().expected);
    FOR_EACH_SCAN_LEVEL(level) { EXPECT_EQ(Stripped(GetParam().page, level), GetParam().expected); }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoverTagsTest,
    testing::Values(TagCase{"<b>Descricao:</b> Arroz", "Descricao: Arroz"},
                    TagCase{"a<b<c>d>e", "ade"},                               // nesting is not counted
                    TagCase{"<!-- a > b -->x", "b --x"},                       // a comment ends at its first '>'
                    TagCase{"Descricao: 2 < 3\r\nPreco1: 5", "Descricao: 2"},  // unclosed '<' hides the rest
                    TagCase{"Descricao: Arroz<br\r\n>Preco1: 5", "Descricao: ArrozPreco1: 5"}, TagCase{"", ""},
                    TagCase{"<p><br></p>", ""}, TagCase{" \t\r\n\0x \0\x1f"s, "x"},  // every C0 control is a blank
                    TagCase{"\xC2\xA0x\xEF\xBB\xBF", "\xC2\xA0x\xEF\xBB\xBF"},       // NBSP and BOM are not blanks
                    TagCase{"\r\n a \r\n\r\n b \r\n", "a \r\n\r\n b"}));  // inner blanks and empty lines stay

struct FieldCase {
    std::string text;
    std::string label;
    std::string expected;
};

class ExtrairCampoTest : public testing::TestWithParam<FieldCase> {};

TEST_P(ExtrairCampoTest, FindsFirstFieldLine) {
    EXPECT_EQ(ExtrairCampo(GetParam().text, GetParam().label), GetParam().expected);
    const std::string_view labels[] = {GetParam().label, "x:", GetParam().label};
    FOR_EACH_SCAN_LEVEL(level) {
        EXPECT_EQ(ExtrairCampo(GetParam().text, GetParam().label, level), GetParam().expected);
        const std::vector<std::string> fields = ExtractFields(GetParam().text, labels, level);
        EXPECT_EQ(fields[0], GetParam().expected);
        EXPECT_EQ(fields[2], GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtrairCampoTest,
    testing::Values(FieldCase{"Descricao: Arroz", "Descricao:", "Arroz"},
                    FieldCase{"Preco1: 12,90 Preco1:", "Preco1:", "12,90"},
                    FieldCase{"Descricao: Descricao: X", "Descricao:", "X"}, FieldCase{"x:x:x:", "x:", ""},
                    FieldCase{"aaaa", "aa", ""},  // occurrences do not overlap
                    FieldCase{"aaa", "aa", "a"}, FieldCase{"Produto Descricao: Arroz", "Descricao:", ""},
                    FieldCase{"descricao: arroz", "Descricao:", ""}, FieldCase{"Descricao : Arroz", "Descricao:", ""},
                    FieldCase{"Descrição: Arroz", "Descricao:", ""}, FieldCase{" \t Preco1: 5", "Preco1:", "5"},
                    FieldCase{"\xC2\xA0Preco1: 5", "Preco1:", ""}, FieldCase{"&nbsp;Preco1: 5", "Preco1:", ""},
                    FieldCase{"Label10: x", "Label1:", ""}, FieldCase{"Descricao: ArrozPreco1: 5", "Preco1:", ""},
                    FieldCase{"Preco1: > 5", "Preco1:", "> 5"},  // '>' only goes in tag removal
                    FieldCase{"Descricao: Feij&atilde;o", "Descricao:", "Feij&atilde;o"},
                    FieldCase{"Preco1: 4\nPreco1: 5", "Preco1:", "4"}, FieldCase{"Preco1:\r\nPreco1: 5", "Preco1:", ""},
                    FieldCase{"x\r\nPreco1:", "Preco1:", ""}, FieldCase{"", "Preco1:", ""}, FieldCase{"", "", ""},
                    FieldCase{"  first  \nsecond", "", "first"},  // the empty label takes the first line
                    FieldCase{"\r\nx", "", ""},
                    FieldCase{"A: \0x\0y\0 "s, "A:", "x\0y"s},  // NUL inside stays, at the ends trims
                    FieldCase{"a\r\nb\rc\nP: 1", "P:", "1"}, FieldCase{"a\n\rP: 1", "P:", "1"},
                    FieldCase{"P:\x0b\x0cX\x0c", "P:", "X"},        // VT and FF are blanks, not breaks
                    FieldCase{"P: a\xE2\x80\xA8Q: b", "Q:", ""}));  // U+2028 breaks no line

// Line splitting, observed through the empty label on each line in turn.
TEST(ExtrairCampoLines, BreaksAtCrLfCrAndLfOnly) {
    const std::string page = "A: 1\r\nB: 2\rC: 3\nD: 4\n\rE: 5\r\r\nF: 6\x0c G: 7\r\n";
    EXPECT_EQ(ExtrairCampo(page, "B:"), "2");
    EXPECT_EQ(ExtrairCampo(page, "C:"), "3");
    EXPECT_EQ(ExtrairCampo(page, "E:"), "5");
    EXPECT_EQ(ExtrairCampo(page, "F:"), "6\x0c G: 7");
    EXPECT_EQ(ExtrairCampo(page, "G:"), "");
}

TEST(PageReader, WholePage) {
    const std::string text = RemoverTags(prelume::test::kSamplePage);
    EXPECT_EQ(ExtrairCampo(text, "Codigo de barras:"), "7899567248924");
    EXPECT_EQ(ExtrairCampo(text, "Descricao:"), "ARROZ TIPO 1 5KG");
    EXPECT_EQ(ExtrairCampo(text, "Label1:"), "Varejo");
    EXPECT_EQ(ExtrairCampo(text, "Preco1:"), "24,90");
    EXPECT_EQ(ExtrairCampo(text, "Label2:"), "Atacado");
    EXPECT_EQ(ExtrairCampo(text, "Preco2:"), "22,50");
    const std::vector<std::string> expected = {"7899567248924", "ARROZ TIPO 1 5KG", "Varejo",
                                               "24,90",         "Atacado",          "22,50"};
    FOR_EACH_SCAN_LEVEL(level) {
        EXPECT_EQ(ExtractFields(Stripped(prelume::test::kSamplePage, level), prelume::kPageLabels, level), expected);
    }
}

TEST(PageReader, TwoFieldsOnOneSourceLine) {
    const std::string text = RemoverTags("<td>Descricao: Arroz</td><td>Preco1: 5</td>");
    EXPECT_EQ(ExtrairCampo(text, "Descricao:"), "ArrozPreco1: 5");
    EXPECT_EQ(ExtrairCampo(text, "Preco1:"), "");
}

// Pages of many sizes and markup densities, so that every block width, run
// length and block boundary of the wide forms comes up, and in-place removal
// drops few bytes early on (its narrow stores) as well as many; each against
// the plain reading of the rules.
constexpr std::string_view kOtherLabels[] = {"a", "xy", "\xC3\xA3", "\xA3", "\t:", " ", "::"};

TEST(PageReader, GeneratedPagesAtEveryLevel) {
    const std::string pieces[] = {"<",  ">",        "\r", "\n",      " ",       "\t",   "\0"s,        "a",
                                  "xy", "\xC3\xA3", ":",  "Preco1:", "Label1:", "<br>", "Descricao:", "&nbsp;"};
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        // Mostly text with a little markup, or markup and breaks everywhere.
        const unsigned markupWeight = round % 4 == 0 ? 1 : 1 + round % 7;
        std::discrete_distribution<std::size_t> pick(
            {double(markupWeight), double(markupWeight), 1, 1, 2, 1, 0.3, 12, 6, 2, 1, 1, 1, 1, 1, 1});
        // Now and then a page longer than the pieces that the one-pass read
        // takes at a time.
        const std::size_t most = round % 100 == 0 ? 12000 : 400;
        const std::size_t pieceCount = std::uniform_int_distribution<std::size_t>(0, most)(random);
        std::string page;
        for (std::size_t i = 0; i < pieceCount; ++i) page += pieces[pick(random)];

        const std::string expectedText = pageref::RefRemoverTags(page);
        std::vector<std::string> expectedFields;
        for (std::string_view label : prelume::kPageLabels)
            expectedFields.push_back(pageref::RefExtrairCampo(expectedText, std::string(label)));
        // Labels whose first bytes are frequent in the text, outside ASCII,
        // or a blank (which never begins a trimmed line).
        std::vector<std::string> expectedOther;
        for (std::string_view label : kOtherLabels)
            expectedOther.push_back(pageref::RefExtrairCampo(expectedText, std::string(label)));
        FOR_EACH_SCAN_LEVEL(level) {
            const std::string text = Stripped(page, level);
            ASSERT_EQ(text, expectedText) << "page: " << testing::PrintToString(page);
            ASSERT_EQ(ExtractFields(text, prelume::kPageLabels, level), expectedFields)
                << "text: " << testing::PrintToString(text);
            ASSERT_EQ(ExtrairCampo(page, "Preco1:", level), pageref::RefExtrairCampo(page, "Preco1:"s));
            for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{16384}}) {
                std::string work = page;
                ASSERT_EQ(prelume::ReadFieldsInPlace(work, prelume::kPageLabels, level, pieceSize), expectedFields)
                    << "piece size " << pieceSize << ", page: " << testing::PrintToString(page);
                ASSERT_EQ(work, expectedText);
                work = page;
                ASSERT_EQ(prelume::ReadFieldsInPlace(work, kOtherLabels, level, pieceSize), expectedOther)
                    << "piece size " << pieceSize << ", page: " << testing::PrintToString(page);
            }
        }
    }
}

TEST(PageReader, ScanLevels) {
    const auto levels = prelume::ScanLevelsOfThisMachine();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), ScanLevel::kPortable);
    EXPECT_EQ(prelume::BestScanLevel(), levels.back());
#if defined(__x86_64__)
    EXPECT_GE(levels.size(), 2u) << "SSE2 is part of every x86-64 processor";
#endif
}

}  // namespace
