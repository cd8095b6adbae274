#include "lookup/page_reader.h"
#include "tests/support/sample_page.h"

#include <gtest/gtest.h>

#include <string>

using prelume::ExtrairCampo;
using prelume::RemoverTags;
using namespace std::string_literals;

namespace {

struct TagCase {
    std::string page;
    std::string expected;
};

class RemoverTagsTest : public testing::TestWithParam<TagCase> {};

TEST_P(RemoverTagsTest, StripsTagsAndTrims) { EXPECT_EQ(RemoverTags(GetParam().page), GetParam().expected); }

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
}

TEST(PageReader, TwoFieldsOnOneSourceLine) {
    const std::string text = RemoverTags("<td>Descricao: Arroz</td><td>Preco1: 5</td>");
    EXPECT_EQ(ExtrairCampo(text, "Descricao:"), "ArrozPreco1: 5");
    EXPECT_EQ(ExtrairCampo(text, "Preco1:"), "");
}

}  // namespace
