// The demo catalogue: valid EAN-13 codes, the terminal's field hint among
// them, weighed items found by their scale labels, and every product shown
// by the terminal's query as it should be.
#include "server/catalogue/demo_catalogue.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using prelume::server::DemoProducts;
using prelume::server::NetUnit;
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

// A weighed item: a scale's product code of 4 to 6 digits, priced by the kilogram.
bool Weighed(const Product& p) {
    return p.barcode.size() <= 6 && p.netQuantity == prelume::server::NetQuantity{1000, NetUnit::kKilogram} &&
           !p.price2Cents;
}

// What the terminal shows for the products that are more than two prices
// (server on ',', its clock at 2026-12-01 09:00 in Brasília); the codes that
// docs/server.md gives to scan.
const std::string kNbsp = "\u00A0";  // joins a unit price or a weight into one word for the display
const std::vector<std::pair<std::string, std::string>> kShown = {
    {"7891234511485",
     "CAFÉ TORRADO E MOÍDO 500G  R$" + kNbsp + "37,80/kg\r\n\r\nVarejo: R$ 18,90\r\nAtacado: R$ 17,49"},
    {"7891234511850", "ÓLEO DE SOJA 900ML  R$" + kNbsp + "8,32/L\r\n\r\nVarejo: R$ 7,49\r\nAtacado: R$ 6,89"},
    {"7891234514073", "LEITE UHT INTEGRAL 1L  R$" + kNbsp + "5,49/L\r\n\r\nVarejo: R$ 5,49\r\nAtacado: R$ 4,99"},
    {"7891234519627", "REFRIGERANTE COLA 2L  R$" + kNbsp + "4,00/L\r\n\r\nPor: R$ 7,99\r\nDe: R$ 9,89"},
    {"7891234521477",
     "OVOS BRANCOS GRANDES 12 UN  R$" + kNbsp + "1,08/un\r\n\r\nVarejo: R$ 12,90\r\nAtacado: R$ 11,90"},
    {"0101", "PICANHA BOVINA KG\r\n\r\nVarejo: R$ 69,90\r\nPreço por kg: R$ 69,90"},
    {"2010100035794", "PICANHA BOVINA KG  ≈0,512" + kNbsp + "kg\r\n\r\nTotal: R$ 35,79\r\nPreço por kg: R$ 69,90"},
    {"000303", "PÃO FRANCÊS KG\r\n\r\nVarejo: R$ 15,99\r\nPreço por kg: R$ 15,99"},
    {"2000303004802", "PÃO FRANCÊS KG  ≈0,300" + kNbsp + "kg\r\n\r\nTotal: R$ 4,80\r\nPreço por kg: R$ 15,99"},
    {"00202", "QUEIJO MUÇARELA KG\r\n\r\nVarejo: R$ 44,90\r\nPreço por kg: R$ 44,90"},
    {"2000202003500", "QUEIJO MUÇARELA KG  0,350" + kNbsp + "kg\r\n\r\nTotal: R$ 15,72\r\nPreço por kg: R$ 44,90"},
    {"00205", "FILÉ DE TILÁPIA KG  R$" + kNbsp + "49,90/kg\r\n\r\nPor: R$ 49,90\r\nDe: R$ 59,90"},
    {"2000205010000",
     "FILÉ DE TILÁPIA KG  1,000" + kNbsp + "kg  R$" + kNbsp + "49,90/kg\r\n\r\nPor: R$ 49,90\r\nDe: R$ 59,90"},
};

std::string Shown(const prelume::test::CommandResult& result) {
    std::string shown = result.out;
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    return shown;
}

TEST(DemoCatalogueTest, HoldsUniqueValidEan13CodesWithTheFieldHintAmongThem) {
    const auto products = DemoProducts();
    EXPECT_GE(products.size(), 40u);
    std::set<std::string> codes;
    std::size_t weighed = 0;
    for (const Product& p : products) {
        weighed += Weighed(p);
        EXPECT_TRUE(ValidEan13(p.barcode) || Weighed(p)) << p.barcode;
        EXPECT_TRUE(codes.insert(p.barcode).second) << "twice: " << p.barcode;
        EXPECT_GT(p.price1Cents, 0) << p.barcode;
        EXPECT_FALSE(p.description.empty());
    }
    EXPECT_TRUE(codes.count("7899567248924"));
    EXPECT_GE(weighed, 3u);
}

class DemoThroughTheTerminalQueryTest : public testing::TestWithParam<char> {};

// What the terminal shows for each product of two prices (server and
// terminal on ','), read from a real run and checked against the demo's list.
const std::vector<std::pair<std::string, std::string>> kTwoPrices = {
    {"7891234510372", "FEIJÃO CARIOCA TIPO 1 1KG\r\n\r\nVarejo: R$ 8,99\r\nAtacado: R$ 8,19"},
    {"7891234510747", "FEIJÃO PRETO TIPO 1 1KG\r\n\r\nVarejo: R$ 9,49\r\nAtacado: R$ 8,69"},
    {"7891234511119", "AÇÚCAR REFINADO 1KG\r\n\r\nVarejo: R$ 4,79\r\nAtacado: R$ 4,39"},
    {"7891234512222", "SAL REFINADO IODADO 1KG\r\n\r\nVarejo: R$ 2,99\r\nAtacado: R$ 2,59"},
    {"7891234512598", "FARINHA DE TRIGO 1KG\r\n\r\nVarejo: R$ 5,69\r\nAtacado: R$ 5,19"},
    {"7891234512963", "FARINHA DE MANDIOCA 500G\r\n\r\nVarejo: R$ 6,49\r\nAtacado: R$ 5,89"},
    {"7891234513335", "MACARRÃO ESPAGUETE 500G\r\n\r\nVarejo: R$ 4,59\r\nAtacado: R$ 4,19"},
    {"7891234513700", "MOLHO DE TOMATE 340G\r\n\r\nVarejo: R$ 2,79\r\nAtacado: R$ 2,49"},
    {"7891234514448", "LEITE CONDENSADO 395G\r\n\r\nVarejo: R$ 6,99\r\nAtacado: R$ 6,39"},
    {"7891234514813", "CREME DE LEITE 200G\r\n\r\nVarejo: R$ 3,79\r\nAtacado: R$ 3,39"},
    {"7891234515186", "MANTEIGA COM SAL 200G\r\n\r\nVarejo: R$ 12,49\r\nAtacado: R$ 11,49"},
    {"7891234515551", "MARGARINA CREMOSA 500G\r\n\r\nVarejo: R$ 8,99\r\nAtacado: R$ 8,29"},
    {"7891234515926", "QUEIJO MUÇARELA FATIADO 150G\r\n\r\nVarejo: R$ 9,89\r\nAtacado: R$ 9,09"},
    {"7891234516299", "PRESUNTO COZIDO FATIADO 200G\r\n\r\nVarejo: R$ 8,49\r\nAtacado: R$ 7,79"},
    {"7891234516664", "PÃO DE FORMA TRADICIONAL 500G\r\n\r\nVarejo: R$ 8,99\r\nAtacado: R$ 8,29"},
    {"7891234517036", "BISCOITO CREAM CRACKER 400G\r\n\r\nVarejo: R$ 5,49\r\nAtacado: R$ 4,99"},
    {"7891234517401", "BISCOITO RECHEADO CHOCOLATE 130G\r\n\r\nVarejo: R$ 2,99\r\nAtacado: R$ 2,69"},
    {"7891234517777", "ACHOCOLATADO EM PÓ 400G\r\n\r\nVarejo: R$ 8,49\r\nAtacado: R$ 7,79"},
    {"7891234518149", "AVEIA EM FLOCOS 250G\r\n\r\nVarejo: R$ 5,29\r\nAtacado: R$ 4,79"},
    {"7891234518514", "FUBÁ MIMOSO 1KG\r\n\r\nVarejo: R$ 4,89\r\nAtacado: R$ 4,39"},
    {"7891234518880", "GOIABADA CASCÃO 300G\r\n\r\nVarejo: R$ 6,99\r\nAtacado: R$ 6,39"},
    {"7891234519252", "DOCE DE LEITE 400G\r\n\r\nVarejo: R$ 10,99\r\nAtacado: R$ 9,99"},
    {"7891234519993", "GUARANÁ 2L\r\n\r\nVarejo: R$ 7,99\r\nAtacado: R$ 7,29"},
    {"7891234520364", "SUCO DE LARANJA INTEGRAL 1L\r\n\r\nVarejo: R$ 11,99\r\nAtacado: R$ 10,99"},
    {"7891234520739", "ÁGUA MINERAL SEM GÁS 1,5L\r\n\r\nVarejo: R$ 2,99\r\nAtacado: R$ 2,49"},
    {"7891234521101", "CERVEJA PILSEN LATA 350ML\r\n\r\nVarejo: R$ 3,99\r\nAtacado: R$ 3,59"},
    {"7891234521842", "FRANGO CONGELADO KG\r\n\r\nVarejo: R$ 13,99\r\nAtacado: R$ 12,99"},
    {"7891234522214", "LINGUIÇA TOSCANA KG\r\n\r\nVarejo: R$ 22,90\r\nAtacado: R$ 20,90"},
    {"7891234522580", "CARNE MOÍDA PATINHO KG\r\n\r\nVarejo: R$ 44,90\r\nAtacado: R$ 41,90"},
    {"7891234522955", "BANANA PRATA KG\r\n\r\nVarejo: R$ 6,99\r\nAtacado: R$ 6,29"},
    {"7891234523327", "TOMATE KG\r\n\r\nVarejo: R$ 8,99\r\nAtacado: R$ 8,19"},
    {"7891234523693", "BATATA INGLESA KG\r\n\r\nVarejo: R$ 5,49\r\nAtacado: R$ 4,99"},
    {"7891234524065", "CEBOLA KG\r\n\r\nVarejo: R$ 4,99\r\nAtacado: R$ 4,49"},
    {"7891234524430", "ALHO 200G\r\n\r\nVarejo: R$ 7,49\r\nAtacado: R$ 6,79"},
    {"7891234524805", "DETERGENTE LÍQUIDO 500ML\r\n\r\nVarejo: R$ 2,49\r\nAtacado: R$ 2,19"},
    {"7891234525178", "SABÃO EM PÓ 1KG\r\n\r\nVarejo: R$ 14,99\r\nAtacado: R$ 13,79"},
    {"7891234525543", "AMACIANTE DE ROUPAS 2L\r\n\r\nVarejo: R$ 13,90\r\nAtacado: R$ 12,79"},
    {"7891234525918", "ÁGUA SANITÁRIA 1L\r\n\r\nVarejo: R$ 4,49\r\nAtacado: R$ 3,99"},
    {"7891234526281", "ESPONJA DE LOUÇA 3 UN\r\n\r\nVarejo: R$ 4,99\r\nAtacado: R$ 4,49"},
    {"7891234526656", "PAPEL HIGIÊNICO FOLHA DUPLA 12 ROLOS\r\n\r\nVarejo: R$ 21,90\r\nAtacado: R$ 19,90"},
    {"7891234527028", "SABONETE EM BARRA 85G\r\n\r\nVarejo: R$ 2,49\r\nAtacado: R$ 2,19"},
    {"7891234527394", "CREME DENTAL 90G\r\n\r\nVarejo: R$ 4,49\r\nAtacado: R$ 3,99"},
    {"7891234527769", "XAMPU 350ML\r\n\r\nVarejo: R$ 15,90\r\nAtacado: R$ 14,49"},
    {"7891234528131", "DESODORANTE AEROSSOL 150ML\r\n\r\nVarejo: R$ 14,90\r\nAtacado: R$ 13,69"},
    {"7899567248924", "ARROZ TIPO 1 5KG\r\n\r\nVarejo: R$ 24,90\r\nAtacado: R$ 22,50"},
};

// The same text with another decimal separator: in the prices only, after
// the blank line (a description may hold a comma: "1,5L").
std::string WithSeparator(std::string shown, char separator) {
    for (auto i = shown.find("\r\n\r\n"); i < shown.size(); ++i) {
        if (shown[i] == ',') shown[i] = separator;
    }
    return shown;
}

// Runs the terminal's own query against a freshly started demo server, with
// the decimal separator agreed on both sides.
TEST_P(DemoThroughTheTerminalQueryTest, EveryProductShowsItsTextAndAMissingCodeIsNotFound) {
    const char separator = GetParam();
    const std::string sep(1, separator);
    TempDir dir;
    ServerProcess server(dir.File("demo.db"), {"--decimal-separator", sep, "--quiet"});
    const std::string port = std::to_string(server.Port());
    std::set<std::string> shown;
    for (const auto& [code, text] : kTwoPrices) {
        const auto result = RunProgram(PRELUME_QUERY_BIN,
                                       {"--decimal-separator", sep, "--timeout-ms", "5000", "127.0.0.1", port, code});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Shown(result), WithSeparator(text, separator)) << code;
        shown.insert(code);
    }
    for (const Product& p : DemoProducts()) {
        if (p.netQuantity || p.promotion) continue;  // more than two prices: DemoPricingTest
        EXPECT_TRUE(shown.count(p.barcode)) << p.barcode << " is not in kTwoPrices";
    }
    const auto missing =
        RunProgram(PRELUME_QUERY_BIN, {"--decimal-separator", sep, "--timeout-ms", "5000", "127.0.0.1", port, "123"});
    EXPECT_NE(missing.out.find("O produto 123 não foi encontrado!"), std::string::npos) << missing.out;
}

INSTANTIATE_TEST_SUITE_P(Separators, DemoThroughTheTerminalQueryTest, testing::Values(',', '.'));

// The weighed items through their scale labels, the unit prices and the
// promotions, each as the terminal shows it; every such product is among them.
TEST(DemoPricingTest, LabelsUnitPricesAndPromotionsShowAsDocumented) {
    TempDir dir;
    ServerProcess server(dir.File("demo.db"), {"--now", "2026-12-01T12:00:00Z", "--quiet"});
    std::set<std::string> shown;
    for (const auto& [code, text] : kShown) {
        const auto result = RunProgram(PRELUME_QUERY_BIN, {"--decimal-separator", ",", "--timeout-ms", "5000",
                                                           "127.0.0.1", std::to_string(server.Port()), code});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Shown(result), text) << code;
        shown.insert(code);
    }
    for (const Product& p : DemoProducts()) {
        if (p.netQuantity || p.promotion) {
            EXPECT_TRUE(shown.count(p.barcode)) << p.barcode << " is not in kShown";
        }
    }
}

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
