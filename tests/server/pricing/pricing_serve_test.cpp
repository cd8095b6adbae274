// Brazilian pricing through a real `prelume-server serve`, read back as the
// terminal reads it: codes as scanners send them (scale labels, UPC-A and
// EAN-13, EAN-8, GTIN-14, blanks), promotions at their bounds with the clock
// fixed, and the pricing flags.
#include "lookup/page_reader.h"
#include "server/pricing/promotion.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace prelume::server;
using namespace prelume::test;
using namespace std::string_literals;

const std::string kNbsp = "\u00A0";  // the server joins a weight or a unit price into one word with it

std::int64_t Minute(const char* text) { return *ParseLocalMinute(text); }

const std::vector<Product> kCatalogue = {
    {"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2490, "Atacado", 2250},
    {"036000291452", "GUARDADO COMO UPC-A", "Varejo", 500, "Atacado", 450},
    {"0012345678905", "GUARDADO COMO EAN-13", "Varejo", 600, "Atacado", 550},
    {"96385074", "EAN-8", "Varejo", 700, "Atacado", 650},
    {"17899567248921", "CAIXA COM 12", "Varejo", 28000, "Atacado", 26000},
    {"0149", "MAMÃO KG", "Varejo", 2249, "", std::nullopt, NetQuantity{1000, NetUnit::kKilogram}},
    {"00202", "QUEIJO KG", "Varejo", 4490, "", std::nullopt, NetQuantity{1000, NetUnit::kKilogram},
     Promotion{3990, Minute("2026-12-01 00:00"), Minute("2026-12-08 00:00")}},
    {"010085", "ALCATRA KG", "Varejo", 1219, "", std::nullopt},
    {"1", "CAFÉ 500G", "Varejo", 1890, "Atacado", 1749, NetQuantity{500000, NetUnit::kGram},
     Promotion{1590, Minute("2026-12-01 00:00"), Minute("2026-12-08 00:00")}},
};

// One server for the codes: started once for this test program.
class ScannedCodeTest : public testing::TestWithParam<std::pair<std::string, std::string>> {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        WriteCatalogue(dir_->File("c.db"), kCatalogue);
        // Before every promotion, so that the codes show their regular prices.
        server_ = std::make_unique<ServerProcess>(dir_->File("c.db"),
                                                  std::vector<std::string>{"--now", "2026-01-01T12:00:00Z", "--quiet"});
    }
    static void TearDownTestSuite() {
        server_.reset();
        dir_.reset();
    }
    static std::unique_ptr<TempDir> dir_;
    static std::unique_ptr<ServerProcess> server_;
};

std::unique_ptr<TempDir> ScannedCodeTest::dir_;
std::unique_ptr<ServerProcess> ScannedCodeTest::server_;

std::string Shown(const std::string& description, const std::string& line1, const std::string& line2) {
    return description + "\r\n\r\n" + line1 + "\r\n" + line2;
}

std::string NotFound(const std::string& code) { return "O produto " + code + " não foi encontrado!"; }

TEST_P(ScannedCodeTest, ShowsWhatTheTerminalShouldShow) {
    const auto& [code, expected] = GetParam();
    const auto result = RunProgram(PRELUME_QUERY_BIN, {"--decimal-separator", ",", "--timeout-ms", "5000", "127.0.0.1",
                                                       std::to_string(server_->Port()), "--", code});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected + "\n") << "code '" << code << "'";
}

const std::string kArroz = Shown("ARROZ TIPO 1 5KG", "Varejo: R$ 24,90", "Atacado: R$ 22,50");
const std::string kUpc = Shown("GUARDADO COMO UPC-A", "Varejo: R$ 5,00", "Atacado: R$ 4,50");
const std::string kEan = Shown("GUARDADO COMO EAN-13", "Varejo: R$ 6,00", "Atacado: R$ 5,50");

INSTANTIATE_TEST_SUITE_P(
    Codes, ScannedCodeTest,
    testing::Values(
        // Scale labels, default layouts. 2CCCC0PPPPPPV: code 0149, R$ 2,84; the weight follows from the price.
        std::pair{"2014900002840"s,
                  Shown("MAMÃO KG  ≈0,126" + kNbsp + "kg", "Total: R$ 2,84", "Preço por kg: R$ 22,49")},
        std::pair{"2014900002841"s, NotFound("2014900002841")},  // bad check digit
        std::pair{"2099900002847"s, NotFound("2099900002847")},  // code 0999 is no product
        // 20CCCCCWWWWWV: code 00202, 350 g at R$ 44,90 = 15,715, rounded half up.
        std::pair{"2000202003500"s,
                  Shown("QUEIJO KG  0,350" + kNbsp + "kg", "Total: R$ 15,72", "Preço por kg: R$ 44,90")},
        std::pair{"2000202003501"s, NotFound("2000202003501")},
        std::pair{"2002020001256"s, NotFound("2002020001256")},  // code 02020: not there, no guessing
        // UPC-A and EAN-13 are one number.
        std::pair{"036000291452"s, kUpc}, std::pair{"0036000291452"s, kUpc}, std::pair{"012345678905"s, kEan},
        std::pair{"0012345678905"s, kEan}, std::pair{"036000291453"s, NotFound("036000291453")},
        std::pair{"0036000291453"s, NotFound("0036000291453")},
        // EAN-8 and GTIN-14 as themselves only.
        std::pair{"96385074"s, Shown("EAN-8", "Varejo: R$ 7,00", "Atacado: R$ 6,50")},
        std::pair{"0000096385074"s, NotFound("0000096385074")},
        std::pair{"17899567248921"s, Shown("CAIXA COM 12", "Varejo: R$ 280,00", "Atacado: R$ 260,00")},
        std::pair{"07899567248924"s, NotFound("07899567248924")}, std::pair{"789956724892"s, NotFound("789956724892")},
        // Blanks as typed around the code: the terminal sends the leading ones.
        std::pair{"  7899567248924"s, kArroz}, std::pair{"7899567248924  "s, kArroz},
        std::pair{"\t7899567248924"s, kArroz}, std::pair{" 036000291452 "s, kUpc}, std::pair{" 0036000291452"s, kUpc},
        std::pair{"7899 567248924"s, NotFound("7899 567248924")}));

// The layouts are the shop's: with only 2CCCCCCWWWWWV, 2010085025049 is code
// 010085 and 2,504 kg, and 2014900002840 is no longer read as a price.
TEST(ScaleLayoutFlagTest, ConfiguredLayoutsReplaceTheDefaults) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kCatalogue);
    ServerProcess server(dir.File("c.db"), {"--scale-labels", "2CCCCCCWWWWWV", "--quiet"});
    const auto query = [&](const char* code) {
        return RunProgram(PRELUME_QUERY_BIN, {"--decimal-separator", ",", "--timeout-ms", "5000", "127.0.0.1",
                                              std::to_string(server.Port()), code})
            .out;
    };
    // 2504 g at R$ 12,19 = 30,52376. No net quantity: the second line is the kilogram's price all the same.
    EXPECT_EQ(query("2010085025049"),
              Shown("ALCATRA KG  2,504" + kNbsp + "kg", "Total: R$ 30,52", "Preço por kg: R$ 12,19") + "\n");
    EXPECT_EQ(query("2014900002840"), NotFound("2014900002840") + "\n");
}

struct Fields {
    std::string descricao, label1, preco1, label2, preco2;
    bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << '[' << f.descricao << '|' << f.label1 << '|' << f.preco1 << '|' << f.label2 << '|' << f.preco2 << ']';
}

Fields Read(const std::string& page) {
    const std::string text = prelume::RemoverTags(page);
    return {prelume::ExtrairCampo(text, "Descricao:"), prelume::ExtrairCampo(text, "Label1:"),
            prelume::ExtrairCampo(text, "Preco1:"), prelume::ExtrairCampo(text, "Label2:"),
            prelume::ExtrairCampo(text, "Preco2:")};
}

struct ClockCase {
    std::string name;
    std::vector<std::string> flags;
    bool running;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class PromotionClockTest : public testing::TestWithParam<ClockCase> {};

// The promotions run from 2026-12-01 00:00 up to 2026-12-08 00:00 on the
// shop's clock: in Brasília (UTC-3) from 03:00 UTC, in Manaus (UTC-4) an hour later.
TEST_P(PromotionClockTest, RunsFromItsStartUpToItsEndOnTheShopsClock) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kCatalogue);
    std::vector<std::string> flags = GetParam().flags;
    flags.push_back("--quiet");
    ServerProcess server(dir.File("c.db"), flags);
    const Fields cafe = Read(Get(server.Port(), "/barcode?param=1").body);
    const Fields queijo = Read(Get(server.Port(), "/barcode?param=2000202003500").body);
    if (GetParam().running) {
        EXPECT_EQ(cafe, (Fields{"CAFÉ 500G  R$" + kNbsp + "31,80/kg", "Por", "15,90", "De", "18,90"}));
        EXPECT_EQ(queijo,
                  (Fields{"QUEIJO KG  0,350" + kNbsp + "kg  R$" + kNbsp + "39,90/kg", "Por", "13,97", "De", "15,72"}));
    } else {
        EXPECT_EQ(cafe, (Fields{"CAFÉ 500G  R$" + kNbsp + "37,80/kg", "Varejo", "18,90", "Atacado", "17,49"}));
        EXPECT_EQ(queijo, (Fields{"QUEIJO KG  0,350" + kNbsp + "kg", "Total", "15,72", "Preço por kg", "44,90"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, PromotionClockTest,
    testing::Values(
        ClockCase{"SecondBeforeStart", {"--now", "2026-12-01T02:59:59Z"}, false},
        ClockCase{"AtStart", {"--now", "2026-12-01T03:00:00Z"}, true},
        ClockCase{"SecondBeforeEnd", {"--now", "2026-12-08T02:59:59Z"}, true},
        ClockCase{"AtEnd", {"--now", "2026-12-08T03:00:00Z"}, false},
        ClockCase{"ManausBeforeItsStart", {"--time-zone", "America/Manaus", "--now", "2026-12-01T03:59:59Z"}, false},
        ClockCase{"ManausAtItsStart", {"--time-zone", "America/Manaus", "--now", "2026-12-01T04:00:00Z"}, true}),
    [](const auto& info) { return info.param.name; });

TEST(PromotionCaptionTest, CaptionsAreConfiguredInTheirSafeForm) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kCatalogue);
    ServerProcess server(dir.File("c.db"), {"--now", "2026-12-02T12:00:00Z", "--promotion-caption", " OFERTA<1> ",
                                            "--regular-caption", "Preco1: antes", "--quiet"});
    const Fields cafe = Read(Get(server.Port(), "/barcode?param=1").body);
    EXPECT_EQ(cafe.label1, "OFERTA‹1›");
    EXPECT_EQ(cafe.label2, "Preco1 : antes");
    EXPECT_EQ(cafe.preco1, "15,90");
}

struct FlagCase {
    std::vector<std::string> flags;
    std::string message;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.flags.front() << ' ' << c.flags.back(); }

class PricingFlagErrorTest : public testing::TestWithParam<FlagCase> {};

TEST_P(PricingFlagErrorTest, IsAUsageErrorNamingTheFlag) {
    TempDir dir;
    std::vector<std::string> args = {"serve", "--catalogue", dir.File("c.db"), "--listen", "127.0.0.1:0"};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    const auto result = RunServerCommand(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("listening"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, PricingFlagErrorTest,
    testing::Values(FlagCase{{"--scale-labels", "2CCCC0PPPPP"},
                             "--scale-labels: layout '2CCCC0PPPPP' has 11 characters"},
                    FlagCase{{"--scale-labels", "2CCCC0PPPPPPV,2CCCCCCPPPPPW"},
                             "--scale-labels: layout 2CCCCCCPPPPPW must end with V"},
                    FlagCase{{"--time-zone", "America/Atlantis"}, "--time-zone takes a zone of the IANA database"},
                    FlagCase{{"--now", "2026-12-01 03:00"}, "--now takes a UTC time as 2026-12-01T11:00:00Z"},
                    FlagCase{{"--promotion-caption", " "}, "--promotion-caption takes a caption of 1 to 100 bytes"}));

TEST(PricingHelpTest, ServeHelpNamesThePricingFlags) {
    const auto result = RunServerCommand({"serve", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* flag : {"--scale-labels LAYOUTS", "--time-zone ZONE", "--now", "--promotion-caption TEXT",
                             "--regular-caption TEXT", "2CCCC0PPPPPPV,2CCCCCCPPPPPV,20CCCCCWWWWWV"}) {
        EXPECT_NE(result.out.find(flag), std::string::npos) << flag;
    }
    const auto import = RunServerCommand({"import", "--help"});
    for (const char* column : {"net_quantity", "net_unit", "promo_price", "promo_start", "promo_end"}) {
        EXPECT_NE(import.out.find(column), std::string::npos) << column;
    }
}

}  // namespace
