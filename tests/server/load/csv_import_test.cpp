// `prelume-server import` and `export`, run as processes on files in a temp dir.
#include "server/pricing/promotion.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>

namespace {

using prelume::server::NetQuantity;
using prelume::server::NetUnit;
using prelume::server::ParseLocalMinute;
using prelume::server::Product;
using prelume::server::Promotion;
using namespace prelume::test;
using namespace std::string_literals;

// Six columns, so a row under it needs five commas even when its last price is empty.
// WrongFieldCount gives a row of five fields and expects exactly that count in the error, so a
// column added here changes that text too.
const std::string kHeader = "barcode,description,label1,price1,label2,price2";
// Eleven columns: rows under this header carry ten commas, with the unused fields left empty. A
// row one comma short would be refused for its field count and not for the fault its case is
// about.
const std::string kPricingHeader = kHeader + ",net_quantity,net_unit,promo_price,promo_start,promo_end";

// `p` as the row of `store`.
Product OfStore(Product p, std::string store) {
    // `p` is taken by value, so a shared product such as kOldCatalogue[0] can be passed in and
    // only the copy gets the store.
    p.store = std::move(store);
    return p;
}

// What the catalogue holds before an import. The good files use none of these barcodes, so a
// product left over from here shows up in the comparison; after a refused or killed import the
// catalogue must still equal this list. It is kept in barcode order because it is compared as a
// whole with what ReadCatalogue returns.
const std::vector<Product> kOldCatalogue = {
    {"7890000000017", "PRODUTO ANTIGO", "Varejo", 100, "Atacado", 90},
    {"7890000000024", "OUTRO ANTIGO", "Varejo", 200, "Atacado", std::nullopt},
};

// One accepted file and the complete catalogue it must leave behind.
struct GoodCase {
    std::string name;
    std::string csv;
    // Barcodes sort as text, not as numbers, so "10" comes before "9". Within one barcode the
    // chain's row, with its empty store, comes first and the stores follow by ID.
    std::vector<Product> expected;  // in barcode order
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter by
// name, in place of a dump of the struct.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class ImportGoodFileTest : public testing::TestWithParam<GoodCase> {};

// Without --merge an import replaces the whole catalogue. The final equality therefore checks two
// things at once: the rows of the file were read correctly, and neither product of kOldCatalogue
// survived.
TEST_P(ImportGoodFileTest, LoadsExactlyTheFile) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kOldCatalogue);
    WriteFile(dir.File("in.csv"), GetParam().csv);
    const auto result = RunServerCommand({"import", dir.File("in.csv"), "--catalogue", dir.File("c.db")});
    // An ASSERT, so that a failed import stops here with its error text and is not followed by a
    // confusing difference between catalogues.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), GetParam().expected);
}

// Prices are held in hundredths and take a comma or a dot: "24,90" becomes 2490, 8.9 becomes 890
// and "8" becomes 800. Quantities are held in thousandths: 500 g is 500000 and "1,5" kg is 1500.
// Absent label columns give Varejo and Atacado, but a label column that is present and empty stays
// empty. In a quoted field each line-break byte turns into one space, so CR LF leaves two and a
// lone LF one.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportGoodFileTest,
    testing::Values(
        GoodCase{"CommaAndDotPrices",
                 Lines({kHeader, "1,ARROZ,Varejo,\"24,90\",Atacado,22.50", "2,FEIJÃO,Varejo,8.9,Atacado,\"8\""}),
                 {{"1", "ARROZ", "Varejo", 2490, "Atacado", 2250}, {"2", "FEIJÃO", "Varejo", 890, "Atacado", 800}}},
        GoodCase{"QuotesAndEmbeddedCommas",
                 Lines({kHeader, "1,\"FEIJÃO \"\"TIPO 1\"\", 1KG\",\"Preço, à vista\",1.00,\"\",",
                        "2,\"\"\"\",V,2.00,A,1.50"}),
                 {{"1", "FEIJÃO \"TIPO 1\", 1KG", "Preço, à vista", 100, "", std::nullopt},
                  {"2", "\"", "V", 200, "A", 150}}},
        GoodCase{"LineBreakInsideQuotesBecomesSpaces",
                 Lines({kHeader, "1,\"LINHA 1\r\nLINHA 2\",V,1.00,A,0.90", "2,\"A\nB\",V,2.00,A,1.90"}),
                 {{"1", "LINHA 1  LINHA 2", "V", 100, "A", 90}, {"2", "A B", "V", 200, "A", 190}}},
        GoodCase{"QuantitiesAndPromotionsInAnyOrderAndCase",
                 Lines({"PROMO_END,net_unit,barcode,description,price1,Net_Quantity,promo_start,promo_price",
                        "2026-12-08 00:00,g,1,CAFÉ 500G,18.90,500,2026-12-01T00:00,\"15,90\"",
                        ",KG,2,PICANHA KG,69.90,\"1,5\",,", ",,3,SEM NADA,1,,,"}),
                 {{"1", "CAFÉ 500G", "Varejo", 1890, "Atacado", std::nullopt, NetQuantity{500000, NetUnit::kGram},
                   Promotion{1590, *ParseLocalMinute("2026-12-01 00:00"), *ParseLocalMinute("2026-12-08 00:00")}},
                  {"2", "PICANHA KG", "Varejo", 6990, "Atacado", std::nullopt, NetQuantity{1500, NetUnit::kKilogram}},
                  {"3", "SEM NADA", "Varejo", 100, "Atacado", std::nullopt}}},
        GoodCase{"ByteOrderMarkAndLfLineEnds",
                 "\xEF\xBB\xBF" + kHeader + "\n7899567248924,AÇÚCAR ÓTIMO,Varejo,4.79,Atacado,4.39\n",
                 {{"7899567248924", "AÇÚCAR ÓTIMO", "Varejo", 479, "Atacado", 439}}},
        GoodCase{"ColumnsInAnyOrderOptionalOnesAbsentOthersIgnored",
                 Lines({" Price1 ,ERP_ID,Description,BARCODE", "3.50,x1,LEITE,10", "\"1,00\",x2,SAL,9"}) + "\r\n\r\n",
                 {{"10", "LEITE", "Varejo", 350, "Atacado", std::nullopt},
                  {"9", "SAL", "Varejo", 100, "Atacado", std::nullopt}}},
        GoodCase{"NoLineEndAtTheEnd", kHeader + "\r\n5,OVO,V,1.00,A,", {{"5", "OVO", "V", 100, "A", std::nullopt}}},
        // One barcode for the chain and for each store; blanks around an ID are no part of it.
        GoodCase{"StoreColumn",
                 Lines({"barcode,description,price1,Store", "5,OVO,1.00,", "5,OVO,1.10,loja-2", "5,OVO,0.95, loja-1 ",
                        "6,SAL,2.00,loja-1", "7,\"LOJA \"\"A\"\"\",3.00,\"loja 3, centro\"", "8,MEL,4.00,\"\t \""}),
                 {{"5", "OVO", "Varejo", 100, "Atacado", std::nullopt},
                  OfStore({"5", "OVO", "Varejo", 95, "Atacado", std::nullopt}, "loja-1"),
                  OfStore({"5", "OVO", "Varejo", 110, "Atacado", std::nullopt}, "loja-2"),
                  OfStore({"6", "SAL", "Varejo", 200, "Atacado", std::nullopt}, "loja-1"),
                  OfStore({"7", "LOJA \"A\"", "Varejo", 300, "Atacado", std::nullopt}, "loja 3, centro"),
                  {"8", "MEL", "Varejo", 400, "Atacado", std::nullopt}}}),
    [](const auto& info) { return info.param.name; });

// A refused file with the messages it must cause. Several cases hold faults on more than one line,
// which requires the import to go on checking after the first bad row.
struct BadCase {
    std::string name;
    std::string csv;
    // Fragments looked up in the error output, not whole messages. A case may pin only the line
    // and column, as BadSecondPrice does, and leave the wording free.
    std::vector<std::string> problems;  // each must be reported
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ImportBadFileTest : public testing::TestWithParam<BadCase> {};

TEST_P(ImportBadFileTest, NamesLineAndColumnAndImportsNothing) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kOldCatalogue);
    WriteFile(dir.File("in.csv"), GetParam().csv);
    const auto result = RunServerCommand({"import", dir.File("in.csv"), "--catalogue", dir.File("c.db")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("nothing imported"), std::string::npos) << result.err;
    // Each fragment is searched from the start of the output, so neither the order of the messages
    // nor additional ones make a case fail.
    for (const auto& problem : GetParam().problems) {
        EXPECT_NE(result.err.find(problem), std::string::npos) << "missing '" << problem << "' in:\n" << result.err;
    }
    // What the file holds reaches the terminal escaped: no control character but the line ends.
    EXPECT_EQ(std::count_if(result.err.begin(), result.err.end(),
                            [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; }),
              0)
        << result.err;
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), kOldCatalogue);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImportBadFileTest,
    testing::Values(
        BadCase{"PriceNotANumber",
                Lines({kHeader, "1,A,V,1.00,W,2.00", "2,B,V,abc,W,1.00"}),
                {"line 3, column price1: 'abc' is not a price"}},
        BadCase{"ThousandsSeparator", Lines({kHeader, "1,A,V,\"1.234,56\",W,"}), {"line 2, column price1"}},
        BadCase{"BadSecondPrice", Lines({kHeader, "1,A,V,1.00,W,-2"}), {"line 2, column price2"}},
        BadCase{"RequiredColumnMissing",
                Lines({"barcode,description", "1,A"}),
                {"line 1, column price1: missing from the header"}},
        BadCase{"ColumnTwice",
                Lines({"barcode,description,price1,price1", "1,A,1,1"}),
                {"line 1, column price1: named twice"}},
        BadCase{"WrongFieldCount", Lines({kHeader, "1,A,V,1.00,W"}), {"line 2: 5 fields where the header has 6"}},
        BadCase{"DuplicateBarcode",
                Lines({kHeader, "1,A,V,1,W,", "2,B,V,1,W,", "1,C,V,1,W,"}),
                {"line 4, column barcode: '1' appears on an earlier line too"}},
        BadCase{
            "UnclosedQuote", Lines({kHeader, "1,A,V,1,W,", "2,\"B,V,1,W,"}), {"line 3: a quoted field is not closed"}},
        BadCase{"Latin1Bytes", Lines({kHeader, "1,FEIJ\xC3O,V,1,W,"}), {"line 2, column description: not valid UTF-8"}},
        BadCase{"EmptyBarcodeAndDescription",
                Lines({kHeader, ",A,V,1,W,", "2,,V,1,W,"}),
                {"line 2, column barcode: empty", "line 3, column description: empty"}},
        BadCase{
            "BarcodesTheTerminalCannotAskFor",
            Lines({kHeader, "12 34,A,V,1,W,", "1&2,B,V,1,W,", "1#2,C,V,1,W,", "<1>,D,V,1,W,"}),
            {"line 2, column barcode", "line 3, column barcode", "line 4, column barcode", "line 5, column barcode"}},
        // A quoted line break moves the line numbers of later records.
        BadCase{"LineNumbersCountBreaksInsideQuotes",
                Lines({kHeader, "1,\"TWO\r\nLINES\",V,1,W,", "2,B,V,x,W,"}),
                {"line 4, column price1"}},
        BadCase{"TextAfterClosingQuote", Lines({kHeader, "1,\"A\"B,V,1,W,"}), {"line 2: text after a closing quote"}},
        BadCase{"EmptyFile", "", {"the file is empty"}},
        BadCase{"QuantityWithoutUnit",
                Lines({kPricingHeader, "1,A,V,1,W,,500,,,,"}),
                {"line 2, column net_quantity: given with net_quantity but without net_unit"}},
        BadCase{"BadQuantityAndUnit",
                Lines({kPricingHeader, "1,A,V,1,W,,0,lt,,,", "2,B,V,1,W,,\"1,2345\",kg,,,"}),
                {"line 2, column net_quantity: '0' is not a quantity", "line 2, column net_unit: 'lt' is none of",
                 "line 3, column net_quantity: '1,2345' is not a quantity"}},
        BadCase{"PromotionWithoutEnd",
                Lines({kPricingHeader, "1,A,V,1,W,,,,0.50,2026-12-01 00:00,"}),
                {"line 2, column promo_price: given with promo_price, promo_start but without promo_end"}},
        BadCase{"PromotionDates",
                Lines({kPricingHeader, "1,A,V,1,W,,,,0.50,01/12/2026,2026-12-01 00:00",
                       "2,B,V,1,W,,,,0.50,2026-12-08 00:00,2026-12-08 00:00", "3,C,V,1,W,,,,x,2026-02-30 00:00,"}),
                {"line 2, column promo_start: '01/12/2026' is not a date and time of the shop's clock",
                 "line 3, column promo_end: '2026-12-08 00:00' is not after promo_start",
                 "line 4, column promo_price: given with promo_price, promo_start but without promo_end"}},
        BadCase{"PromotionNotBelowTheRegularPrice",
                Lines({kPricingHeader, "1,A,V,1,W,,,,1.00,2026-12-01 00:00,2026-12-02 00:00",
                       "2,B,V,1,W,,,,abc,2026-12-01 00:00,2026-12-02 00:00"}),
                {"line 2, column promo_price: '1.00' is not below price1", "line 3, column promo_price: 'abc'"}},
        BadCase{"HeaderOnlyWouldEmptyTheCatalogue", Lines({kHeader}), {"line 2: no products after the header"}},
        BadCase{"BarcodeLongerThanAPageTakes",
                Lines({kHeader, std::string(65, '7') + ",A,V,1,W,", std::string(64, '8') + ",B,V,1,W,"}),
                {"line 2, column barcode: 65 bytes, more than the 64"}},
        BadCase{"PercentEscapeInBarcodeCouldNeverBeFound",
                Lines({kHeader, "3%413,A,V,1,W,", "5%,B,V,1,W,"}),
                {"line 2, column barcode: contains a '%' and two hexadecimal digits"}},
        BadCase{"TextsLongerThanAPageShows",
                Lines({kHeader, "1," + std::string(301, 'D') + ",V,1,W,", "2,B," + std::string(101, 'L') + ",1,W,",
                       "3," + std::string(300, 'D') + "," + std::string(100, 'L') + ",1,W,"}),
                {"line 2, column description: 301 bytes, more than the 300", "line 3, column label1: 101 bytes"}},
        BadCase{"SameBarcodeAndStoreTwice",
                Lines({kHeader + ",store", "5,A,V,1,W,,loja-1", "5,B,V,1,W,,", "5,C,V,1,W,,loja-2",
                       "5,D,V,1,W,, loja-1", "5,E,V,1,W,,"}),
                {"line 5, column barcode: '5' for store 'loja-1' appears on an earlier line too (line 2)",
                 "line 6, column barcode: '5' appears on an earlier line too (line 3)"}},
        BadCase{"StoreIdsNoRowCouldCarry",
                Lines({kHeader + ",store", "1,A,V,1,W,," + std::string(65, 's'), "2,B,V,1,W,," + std::string(64, 's'),
                       "3,C,V,1,W,,loja\xE7"}),
                {"line 2, column store: 65 bytes, more than the 64 a store's ID may have",
                 "line 4, column store: not valid UTF-8"}},
        BadCase{"ControlBytesOfCellsAndHeaderAreEscaped",
                Lines({kHeader + ",\x1B[2Jx", "1,A,V,\"\x1B[2J\r1\"\"\x00\x07\",W,,"s}),
                {"line 2, column price1: '\\x1B[2J\\x0D1\"\\x00\\x07' is not a price"}}),
    [](const auto& info) { return info.param.name; });

// Only the second product is in the file: its price goes from 200 to 300 and its missing second
// price becomes 250. The first is not mentioned and has to stay as it was.
TEST(ImportTest, MergeKeepsOtherProductsAndUpdatesTheGivenOnes) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kOldCatalogue);
    WriteFile(dir.File("in.csv"), Lines({kHeader, "7890000000024,OUTRO NOVO,Varejo,3.00,Atacado,2.50"}));
    const auto result = RunServerCommand({"import", dir.File("in.csv"), "--catalogue", dir.File("c.db"), "--merge"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<Product> expected = {kOldCatalogue[0],
                                           {"7890000000024", "OUTRO NOVO", "Varejo", 300, "Atacado", 250}};
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), expected);
}

// Merging matches on barcode and store together. The file's first row replaces the loja-1 row of
// ...017 and leaves the chain's and loja-2's alone; its second finds no loja-1 row for ...024 and
// is added beside the chain's.
TEST(ImportTest, MergeUpdatesOneStoresRowAndKeepsTheChainsAndTheOtherStores) {
    TempDir dir;
    // Listed in the order ReadCatalogue gives them, since the elements are reused by index in the
    // expected result.
    const std::vector<Product> before = {kOldCatalogue[0], OfStore(kOldCatalogue[0], "loja-1"),
                                         OfStore(kOldCatalogue[0], "loja-2"), kOldCatalogue[1]};
    WriteCatalogue(dir.File("c.db"), before);
    // There is no price2 column here, yet the loja-1 row being updated has a second price of 90.
    // The expected row has none: a merge replaces the matched row as a whole and does not keep old
    // values for columns the file lacks.
    WriteFile(dir.File("in.csv"), Lines({"barcode,description,price1,store", "7890000000017,PRODUTO NOVO,1.50,loja-1",
                                         "7890000000024,OUTRO DA LOJA,2.50,loja-1"}));
    const auto result = RunServerCommand({"import", dir.File("in.csv"), "--catalogue", dir.File("c.db"), "--merge"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<Product> expected = {
        before[0], OfStore({"7890000000017", "PRODUTO NOVO", "Varejo", 150, "Atacado", std::nullopt}, "loja-1"),
        before[2], before[3],
        OfStore({"7890000000024", "OUTRO DA LOJA", "Varejo", 250, "Atacado", std::nullopt}, "loja-1")};
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), expected);
}

// A file that gives the same row twice, for imports with --merge.
struct TwiceCase {
    std::string name;
    std::vector<std::string> lines;
    // The complete message with both line numbers: the repeated row's and, in brackets, that of
    // the row it repeats.
    std::string says;
};

void PrintTo(const TwiceCase& c, std::ostream* os) { *os << c.name; }

class MergeTwiceTest : public testing::TestWithParam<TwiceCase> {};

// With --merge the later row could be taken for an update of the earlier one. It has to be refused
// instead, and the rows that are fine, such as barcode 6, must not be merged either.
TEST_P(MergeTwiceTest, IsRefusedNamingBothLines) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kOldCatalogue);
    WriteFile(dir.File("in.csv"), Lines(GetParam().lines));
    const auto result = RunServerCommand({"import", dir.File("in.csv"), "--catalogue", dir.File("c.db"), "--merge"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), kOldCatalogue);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MergeTwiceTest,
    testing::Values(TwiceCase{"Barcode",
                              {kHeader, "5,A,V,1,W,", "6,B,V,1,W,", "5,C,V,2,W,"},
                              "line 4, column barcode: '5' appears on an earlier line too (line 2)"},
                    TwiceCase{
                        "BarcodeOfOneStore",
                        {kHeader + ",store", "5,A,V,1,W,,loja-1", "5,B,V,1,W,,", "5,C,V,2,W,,loja-1"},
                        "line 4, column barcode: '5' for store 'loja-1' appears on an earlier line too (line 2)"}),
    [](const auto& info) { return info.param.name; });

// The same header-only file is refused without the flag, in HeaderOnlyWouldEmptyTheCatalogue. With
// it the import succeeds and removes both old products.
TEST(ImportTest, AllowEmptyLetsAHeaderOnlyFileEmptyTheCatalogue) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kOldCatalogue);
    WriteFile(dir.File("in.csv"), Lines({kHeader}));
    const auto result =
        RunServerCommand({"import", dir.File("in.csv"), "--catalogue", dir.File("c.db"), "--allow-empty"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), std::vector<Product>{});
}

// No catalogue is written first, so new.db can only come from the import itself. The price x makes
// that import fail, and the file must not exist afterwards; opening it with an ifstream for the
// check does not create it.
TEST(ImportTest, FailedImportIntoANewCatalogueLeavesNoFileBehind) {
    TempDir dir;
    WriteFile(dir.File("in.csv"), Lines({kHeader, "1,A,V,x,W,"}));
    EXPECT_EQ(RunServerCommand({"import", dir.File("in.csv"), "--catalogue", dir.File("new.db")}).exitCode, 1);
    EXPECT_FALSE(std::ifstream(dir.File("new.db")).good());  // serve would otherwise find an empty catalogue
}

// The path is a.db to a.csv to b.db and then out again as text. Comparing the catalogues shows
// that nothing is lost on the way, and comparing the two exports shows that the same content gives
// the same bytes.
TEST(ExportTest, RoundTripsThroughImport) {
    TempDir dir;
    // Values at the edges of the format: quotes and commas in texts, a double space, an empty
    // second label, a price of 0 and a very large one, a quantity of one thousandth, a promotion
    // starting at 0. The order must be the one ReadCatalogue returns: "7" before "7899567248924"
    // before "8", and "loja 3, centro" before "loja-12" because a space sorts below a hyphen.
    const std::vector<Product> products = {
        {"1", "ASPAS \"DUPLAS\", VÍRGULA", "Preço, à vista", 2490, "", std::nullopt},
        {"2", "‹MENOR› E ‹MAIOR›", "Varejo", 1, "Atacado", 0},
        {"3", "ÁGUA MINERAL 1,5L", "Varejo", 99999999999999, "Atacado  com espaço", 5},
        {"4", "CAFÉ 500G", "Varejo", 1890, "Atacado", 1749, NetQuantity{500000, NetUnit::kGram},
         Promotion{1590, *ParseLocalMinute("2026-12-01 08:00"), *ParseLocalMinute("2026-12-07 23:59")}},
        {"5", "ÓLEO 0,9L", "Varejo", 749, "", std::nullopt, NetQuantity{900, NetUnit::kLitre}},
        {"6", "OVOS", "Varejo", 1290, "", std::nullopt, NetQuantity{12001, NetUnit::kUnit}},
        {"7", "TILÁPIA KG", "Varejo", 5990, "", std::nullopt, NetQuantity{1, NetUnit::kKilogram},
         Promotion{0, 0, *ParseLocalMinute("9999-12-31 23:59")}},
        {"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2490, "Atacado", 2250},
        OfStore({"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2390, "Atacado", std::nullopt}, "loja 3, centro"),
        OfStore({"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2590, "Atacado", 2400}, "loja-12"),
        {"8", "LEITE 1L", "Varejo", 549, "", std::nullopt, NetQuantity{1000000, NetUnit::kMillilitre}},
        OfStore({"9", "SÓ NA LOJA", "Varejo", 100, "Atacado", std::nullopt, NetQuantity{1000, NetUnit::kKilogram},
                 Promotion{90, 0, 60}},
                "loja-12"),
    };
    WriteCatalogue(dir.File("a.db"), products);
    const auto exported = RunServerCommand({"export", dir.File("a.csv"), "--catalogue", dir.File("a.db")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // b.db does not exist yet, so this also covers an import that creates its catalogue.
    const auto imported = RunServerCommand({"import", dir.File("a.csv"), "--catalogue", dir.File("b.db")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(ReadCatalogue(dir.File("b.db")), products);

    const auto again = RunServerCommand({"export", "--catalogue", dir.File("b.db")});  // to standard output
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, ReadFile(dir.File("a.csv")));
    // The store is the last column, empty on the chain's rows.
    EXPECT_NE(again.out.find(",promo_end,store\r\n1,"), std::string::npos) << again.out;
    // The leading commas are the end of the chain's row for this barcode, which must come directly
    // before the store's. After Atacado seven commas enclose six empty fields: the second price
    // and the five pricing columns. The store's ID is quoted because it contains a comma.
    EXPECT_NE(
        again.out.find(",,,,,\r\n7899567248924,ARROZ TIPO 1 5KG,Varejo,23.90,Atacado,,,,,,,\"loja 3, centro\"\r\n"),
        std::string::npos)
        << again.out;
}

// SIGKILL cannot be caught, so the import gets no chance to clean up after itself. Whatever it had
// written by then must not show in the catalogue.
TEST(ImportTest, KilledHalfwayLeavesTheOldCatalogueWhole) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), kOldCatalogue);
    {
        // The inner block closes the stream, and so flushes the file, before the import is started
        // on it.
        std::ofstream csv(dir.File("big.csv"), std::ios::binary);
        csv << kHeader << "\r\n";
        // The number of rows keeps the import busy long enough to be killed while it runs; with a
        // small file it could finish first.
        for (int i = 0; i < 200000; ++i)
            csv << "78" << 10000000000 + i << ",PRODUTO " << i << ",Varejo,1.00,Atacado,\r\n";
    }
    {
        // Started as a ChildProcess and not through RunServerCommand, because the test has to act
        // while the import is still running.
        ChildProcess import(PRELUME_SERVER_BIN, {"import", dir.File("big.csv"), "--catalogue", dir.File("c.db")});
        // Waiting for this output makes sure the import is under way before the signal goes out. A
        // kill during start-up would leave the catalogue untouched and prove nothing.
        ASSERT_TRUE(import.WaitForError("importing: ")) << import.ErrorText();
        import.Signal(SIGKILL);
        // -1 stands for an end by signal. An import that had already finished would give its own
        // exit code and fail the test here.
        EXPECT_EQ(import.Wait(), -1);
    }
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), kOldCatalogue);

    // Nothing is left locked: the next import goes through.
    WriteFile(dir.File("small.csv"), Lines({kHeader, "5,NOVO,V,1.00,A,"}));
    // A plain import with no repair step in between, on the same catalogue file the killed process
    // was using.
    const auto result = RunServerCommand({"import", dir.File("small.csv"), "--catalogue", dir.File("c.db")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Only the new product is left: the old ones were replaced as in any import without --merge,
    // and none of the PRODUTO rows of the killed import turn up.
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), (std::vector<Product>{{"5", "NOVO", "V", 100, "A", std::nullopt}}));
}

}  // namespace
