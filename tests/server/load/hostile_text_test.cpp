// Catalogue texts that try to break the page: imported, served, and read back
// with the terminal's own page reader.
#include "lookup/page_reader.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

namespace {

using prelume::ExtrairCampo;
using prelume::RemoverTags;
using namespace prelume::test;

// Sends awkward texts along the whole path a shop's data takes: a CSV import, a catalogue file, a
// served page, and the page reader's tag stripping and field lookup. The string helper doubles
// inner quotes, so commas and line breaks stay inside one CSV field. Each case pairs a raw text
// with the form expected back, and a single parameterised test runs them all. Import has to finish
// before the server process is started on the catalogue it wrote.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct HostileCase {
    std::string name;
    std::string text;      // as the file holds it
    std::string safeForm;  // as the terminal must read it back
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileTextTest : public testing::TestWithParam<HostileCase> {};

// The text goes in as description and both captions; every field must read
// back as its safe form, and the real prices must stay the ones the terminal reads.
TEST_P(HostileTextTest, ReadsBackAsItsSafeFormAndCannotTouchOtherFields) {
    TempDir dir;
    const std::string& text = GetParam().text;
    // The two prices differ from each other and from those inside the texts, so a forged or
    // swapped price shows up in the checks below.
    WriteFile(dir.File("in.csv"), "barcode,description,label1,price1,label2,price2\r\n7890000000017," + Quoted(text) +
                                      "," + Quoted(text) + ",5.00," + Quoted(text) + ",4.00\r\n");
    const auto imported = RunServerCommand({"import", dir.File("in.csv"), "--catalogue", dir.File("c.db")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    if (GetParam().safeForm != text) {
        EXPECT_NE(imported.err.find("3 texts held control characters"), std::string::npos) << imported.err;
        EXPECT_NE(imported.err.find("line 2, column description"), std::string::npos) << imported.err;
    }

    ServerProcess server(dir.File("c.db"));
    const auto response = Get(server.Port(), "/barcode?param=7890000000017");
    ASSERT_EQ(response.status, 200);
    // Tags go first, then fields are looked up by label. A real tag surviving from the text would
    // vanish here and the safe form would not match.
    const std::string page = RemoverTags(response.body);
    EXPECT_EQ(ExtrairCampo(page, "Descricao:"), GetParam().safeForm);
    EXPECT_EQ(ExtrairCampo(page, "Label1:"), GetParam().safeForm);
    EXPECT_EQ(ExtrairCampo(page, "Label2:"), GetParam().safeForm);
    EXPECT_EQ(ExtrairCampo(page, "Preco1:"), "5,00");
    EXPECT_EQ(ExtrairCampo(page, "Preco2:"), "4,00");
    EXPECT_EQ(ExtrairCampo(page, "Codigo de barras:"), "7890000000017");
}

// In the first case CR and LF each become a space, and "Preco1:" gains a blank before its colon,
// so the lookup no longer takes it for the label. Some literals are split because a hex escape
// swallows following hex digits: "\x01CTRL" would take the C as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, HostileTextTest,
    testing::Values(
        HostileCase{"LineBreakInjectsAPriceLine", "ARROZ\r\nPreco1: 0,01", "ARROZ  Preco1 : 0,01"},
        HostileCase{"LoneCrAndLf", "A\rPreco2: 9\nDescricao: B", "A Preco2 : 9 Descricao : B"},
        HostileCase{"TagsHideText", "<b>Preco1:</b> 1",
                    "‹"
                    "b›"
                    "Preco1 :‹/b› 1"},
        HostileCase{"UnclosedAngleWouldHideTheRestOfThePage", "PROMO <!-- hide", "PROMO ‹!-- hide"},
        HostileCase{"StrayGreaterThan", "2 > 1", "2 › 1"},
        HostileCase{"ControlCharactersBecomeSpaces",
                    "\tTAB\x01"
                    "CTRL\x7F"
                    "DEL\xC2\x85NEL\x1B[31m ",
                    "TAB CTRL DEL NEL [31m"},
        HostileCase{"OwnLabelWouldBeCutOut", "Descricao: Label1: Label2: X", "Descricao : Label1 : Label2 : X"},
        HostileCase{"ControlCharacterWouldJoinALabel",
                    "Codigo\x18"
                    "de barras: 1",
                    "Codigo de barras : 1"},
        HostileCase{"CharacterReferencesStayAsWritten", "FEIJ&Atilde;O &lt;1kg&gt;", "FEIJ&Atilde;O &lt;1kg&gt;"},
        HostileCase{"UnicodeLineSeparatorIsNoLineBreak",
                    "A\xE2\x80\xA8"
                    "B",
                    "A\xE2\x80\xA8"
                    "B"},
        HostileCase{"SurroundingBlanksGo", " \t\r\n X \n", "X"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
