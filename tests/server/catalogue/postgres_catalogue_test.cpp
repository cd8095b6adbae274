// The catalogue in PostgreSQL, against a real PostgreSQL 15 server started
// once for all the cases, each case in a database of its own: the catalogue's
// contract (loads, duplicates, rollback, the record of the last load, the
// change mark, a store's row before the chain's, the order of ForEach), in
// the same cases as the catalogue file's, the
// tables it makes and the ones it refuses, readers that never see half a
// load, and a server that restarts under it.
#include "server/catalogue/postgres_catalogue.h"
#include "server/base/error.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/database_environment.h"
#include "tests/support/postgres_server.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace {

using namespace prelume::test;
using prelume::server::Catalogue;
using prelume::server::CatalogueError;
using prelume::server::LoadMode;
using prelume::server::LoadRecord;
using prelume::server::NetQuantity;
using prelume::server::NetUnit;
using prelume::server::PostgresCatalogue;
using prelume::server::Product;
using prelume::server::Promotion;
using prelume::server::SqliteCatalogue;

// Null until the environment registered below has started the PostgreSQL server, so it may be used
// inside running tests but not while the case tables in this file are initialised.
PostgresServer* server = nullptr;

// Nothing reads this constant. It exists so that the registration runs during static
// initialisation, before GoogleTest runs the tests and sets up its environments.
const auto* const kEnvironment = AddDatabaseEnvironment(server);

// A new empty database; its URI.
std::string NewDatabase() {
    // Names run catalogue1, catalogue2 and so on, because CREATE DATABASE fails on a name already
    // taken. The counter is unguarded, so call this from the test's own thread only; the tests
    // with threads take their URI before starting them.
    static int made = 0;
    const std::string name = "catalogue" + std::to_string(++made);
    server->Sql("CREATE DATABASE " + name);
    return server->Uri("postgres", name);
}

// The URI fills both string parameters, and the tests below expect to find that whole URI in the
// text of a CatalogueError.
std::unique_ptr<PostgresCatalogue> Open(const std::string& uri) {
    return std::make_unique<PostgresCatalogue>(uri, uri, PostgresCatalogue::Options{});
}

// Copies the rows in the order ForEach delivers them, so comparing the result with a literal
// vector checks the order as well as the contents.
std::vector<Product> All(Catalogue& catalogue) {
    std::vector<Product> products;
    catalogue.ForEach([&](const Product& p) { products.push_back(p); });
    return products;
}

// Builds a product with fixed labels and no second price, so rows differ only in what a case
// passes. Row("2", 250, "loja7") is barcode 2 at 250 cents for store loja7, and an empty store
// means the chain's own row.
Product Row(const std::string& barcode, std::int64_t cents, const std::string& store = "",
            const std::string& description = "PRODUTO") {
    Product p{barcode, description, "Varejo", cents, "Atacado", std::nullopt};
    p.store = store;
    return p;
}

// One load: the products handed over, what each Put must answer, and
// whether fill throws once they are all handed over.
struct Step {
    // Passed to Load as it is: in the cases below kReplace drops the rows the step does not name,
    // and kMerge keeps them.
    LoadMode mode;
    std::vector<Product> products;
    // One answer per product, in the order of `products`: {true, false} means the first was taken
    // and the second refused.
    std::vector<bool> accepted = {};  // empty: every one
    // The throw comes after the last Put, so the load has every row in hand when it must be
    // undone.
    bool throwsAtEnd = false;
    // Looked at only when throwsAtEnd is false, since the test checks for the throw first.
    bool changes = true;  // false: the catalogue already holds the products, and the load writes nothing
};

// One Find and its answer. nullopt in `found` means that neither the store nor the chain has a row
// for the barcode.
struct Lookup {
    std::string barcode;
    std::string store;
    std::optional<Product> found;
};

// The steps run in order on a single catalogue. `expected` and `lookups` are checked once, after
// the last step, while each step's answers and load record are checked as it ends.
struct ContractCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<Product> expected;  // in ForEach's order
    std::vector<Lookup> lookups = {};
};

// The description holds a real tab, which separates columns in COPY's text format, then the
// characters \N, which mean null there, and it ends in a backslash. label1 ends in a backslash and
// a letter t, which must come back as two characters and not as a tab. label2 holds a real
// carriage return and newline.
Product Full() {
    // Every field set, and texts with what COPY's text format must escape.
    Product p{"7891000100103", "FEIJÃO\tPRETO \\N 1 KG\\", "Cartão\\t", 899, "Atacado\r\n(cx 10)", 849};
    p.netQuantity = NetQuantity{1500, NetUnit::kKilogram};
    // The promotion costs 799 cents and ends 1440 minutes after it starts, which is one day.
    p.promotion = Promotion{799, 29000000, 29001440};
    return p;
}

// Chooses what ContractTest opens, and which promises about the change mark it holds that
// catalogue to.
enum class Kind { kSqliteFile, kPostgres };

// The same cases on both kinds of catalogue.
class ContractTest : public testing::TestWithParam<std::tuple<Kind, ContractCase>> {};

// Plays the steps of one case on a fresh catalogue, checking answers, change mark and load record
// after each, then compares the final rows, the lookups and a second catalogue opened on the same
// place.
TEST_P(ContractTest, LoadsAndReadsAsTheCatalogueContractSays) {
    const auto& [kind, c] = GetParam();
    TempDir dir;
    const std::string where = kind == Kind::kPostgres ? NewDatabase() : dir.File("c.db");
    // Opens the same file or database each time it is called: first for the catalogue under test,
    // and at the end for the second one. kCreateIfMissing is needed because the temporary
    // directory starts without the file.
    const auto open = [&]() -> std::unique_ptr<Catalogue> {
        if (kind == Kind::kPostgres) return Open(where);
        return std::make_unique<SqliteCatalogue>(where, SqliteCatalogue::Open::kCreateIfMissing);
    };
    const auto catalogue = open();
    EXPECT_EQ(catalogue->LastLoad(), std::nullopt);
    EXPECT_EQ(catalogue->Count(), 0u);
    // Stays nullopt until a step commits. Steps that throw or write nothing must leave LastLoad
    // equal to it.
    std::optional<LoadRecord> lastCommitted;
    int number = 0;
    for (const Step& step : c.steps) {
        const std::uint64_t markBefore = catalogue->ChangeMark();
        // The origin differs from step to step (step1.csv, step2.csv), so a record left over from
        // an earlier load cannot pass for the current one.
        const LoadRecord record{"import", "step" + std::to_string(++number) + ".csv"};
        std::vector<bool> answers;
        std::uint64_t acceptedCount = 0;
        // Wrapped in a lambda so that EXPECT_THROW and the plain calls share it. The answers are
        // gathered outside the load, so they survive the exception and are checked for failed
        // steps too.
        const auto load = [&] {
            catalogue->Load(step.mode, record, [&](const Catalogue::Put& put) {
                for (const Product& p : step.products) answers.push_back(put(p));
                if (step.throwsAtEnd) throw std::runtime_error("the file broke off");
            });
        };
        if (step.throwsAtEnd) {
            EXPECT_THROW(load(), std::runtime_error);
            // The contract lets a mark change without a load (the file's
            // does); the database's counts loads, which a server that was
            // away compares with the mark of what it holds.
            if (kind == Kind::kPostgres) {
                EXPECT_EQ(catalogue->ChangeMark(), markBefore) << "step " << number;
            }
            EXPECT_EQ(catalogue->LastLoad(), lastCommitted) << "step " << number;
        } else if (!step.changes) {
            load();
            // Loading what is already there moves neither the mark nor the last load, so a reader
            // comparing marks has no reason to read again.
            EXPECT_EQ(catalogue->ChangeMark(), markBefore) << "step " << number;
            EXPECT_EQ(catalogue->LastLoad(), lastCommitted) << "step " << number;
        } else {
            load();
            EXPECT_NE(catalogue->ChangeMark(), markBefore) << "step " << number;
            // Only accepted products count as rows. In the duplicates case the first step hands
            // over five, two are refused, and the record must say 3.
            for (const bool a : answers) acceptedCount += a ? 1 : 0;
            const auto last = catalogue->LastLoad();
            // An ASSERT, because the lines after it dereference the record.
            ASSERT_TRUE(last);
            EXPECT_EQ(last->kind, record.kind);
            EXPECT_EQ(last->origin, record.origin);
            EXPECT_EQ(last->rows, acceptedCount);
            // Takes over the whole record as read, including the fields the test cannot predict,
            // such as the time it finished.
            lastCommitted = last;
        }
        // An empty `accepted` stands for true once per product: three products expect {true, true,
        // true}.
        EXPECT_EQ(answers, step.accepted.empty() ? std::vector<bool>(step.products.size(), true) : step.accepted)
            << "step " << number;
    }
    EXPECT_EQ(All(*catalogue), c.expected);
    EXPECT_EQ(catalogue->Count(), c.expected.size());
    const std::uint64_t mark = catalogue->ChangeMark();
    for (const Lookup& lookup : c.lookups) {
        EXPECT_EQ(catalogue->Find(lookup.barcode, lookup.store), lookup.found)
            << lookup.barcode << " for store '" << lookup.store << "'";
    }
    EXPECT_EQ(catalogue->ChangeMark(), mark) << "reading changed the mark";
    // Another server opening the same catalogue reads the same.
    const auto other = open();
    // The first catalogue is still open here, so this also covers two of them on one file or
    // database at the same time.
    EXPECT_EQ(All(*other), c.expected);
    EXPECT_EQ(other->LastLoad(), lastCommitted);
    // The load count in the database: the same for every server that reads it.
    if (kind == Kind::kPostgres) {
        EXPECT_EQ(other->ChangeMark(), mark);
    }
}

// Must stay above kContractCases, which copies it: objects in one source file are initialised in
// the order they are written.
const Product kFull = Full();

// In the duplicates case the first Put of a barcode and store wins: 100 stays and 111 is refused.
// The merge then counts as a new load, so 120 replaces 100 and 121 is refused, while loja7 keeps
// 150. In the byte order case "10" comes before "9" and "B" before "a", and within barcode 10 the
// empty store comes first, then "Loja1", then "loja2", as capitals have lower byte values.
const std::vector<ContractCase> kContractCases{
    ContractCase{"replace_leaves_exactly_the_new_products",
                 {{LoadMode::kReplace, {Row("1", 100), Row("2", 200), Row("3", 300)}},
                  {LoadMode::kReplace, {Row("4", 400), Row("2", 222)}}},
                 {Row("2", 222), Row("4", 400)},
                 {{"1", "", std::nullopt}, {"2", "", Row("2", 222)}}},
    ContractCase{"merge_updates_and_adds_and_keeps_the_others",
                 {{LoadMode::kReplace, {Row("1", 100), Row("2", 200), Row("2", 250, "loja7")}},
                  {LoadMode::kMerge, {Row("2", 210), Row("3", 300), Row("3", 310, "loja7")}}},
                 {Row("1", 100), Row("2", 210), Row("2", 250, "loja7"), Row("3", 300), Row("3", 310, "loja7")}},
    ContractCase{
        "a_barcode_and_store_twice_in_one_load_is_refused",
        {{LoadMode::kReplace,
          {Row("1", 100), Row("1", 111), Row("1", 150, "loja7"), Row("1", 155, "loja7"), Row("1", 160, "loja8")},
          {true, false, true, false, true}},
         {LoadMode::kMerge, {Row("1", 120), Row("1", 121)}, {true, false}}},
        {Row("1", 120), Row("1", 150, "loja7"), Row("1", 160, "loja8")}},
    ContractCase{"a_fill_that_throws_changes_nothing",
                 {{LoadMode::kReplace, {Row("1", 100), Row("2", 200)}},
                  {LoadMode::kReplace, {Row("3", 300)}, {}, true},
                  {LoadMode::kMerge, {Row("1", 999), Row("4", 400)}, {}, true}},
                 {Row("1", 100), Row("2", 200)}},
    ContractCase{"rows_come_in_byte_order_of_barcode_then_store_the_chains_first",
                 {{LoadMode::kReplace,
                   {Row("9", 1), Row("10", 2, "loja2"), Row("10", 3), Row("10", 4, "Loja1"), Row("09", 5), Row("a", 6),
                    Row("B", 7)}}},
                 {Row("09", 5), Row("10", 3), Row("10", 4, "Loja1"), Row("10", 2, "loja2"), Row("9", 1), Row("B", 7),
                  Row("a", 6)}},
    ContractCase{"a_store_gets_its_own_row_else_the_chains",
                 {{LoadMode::kReplace, {Row("1", 100), Row("1", 90, "loja7"), Row("2", 200, "loja7")}}},
                 {Row("1", 100), Row("1", 90, "loja7"), Row("2", 200, "loja7")},
                 {{"1", "loja7", Row("1", 90, "loja7")},
                  {"1", "loja8", Row("1", 100)},
                  {"1", "", Row("1", 100)},
                  {"2", "loja7", Row("2", 200, "loja7")},
                  {"2", "loja8", std::nullopt},
                  {"2", "", std::nullopt},
                  {"3", "loja7", std::nullopt}}},
    ContractCase{"every_field_and_escaped_text_reads_back_exactly",
                 {{LoadMode::kReplace, {kFull}}, {LoadMode::kMerge, {kFull}, {}, false, false}},
                 {kFull},
                 {{kFull.barcode, "", kFull}}}};

// Combine pairs both kinds with each of the seven cases, giving 14 tests. Case names become part
// of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ContractTest,
                         testing::Combine(testing::Values(Kind::kSqliteFile, Kind::kPostgres),
                                          testing::ValuesIn(kContractCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Kind::kPostgres ? "postgres_" : "sqlite_") +
                                    std::get<1>(info.param).name;
                         });

// Tables of another shape or version are refused by name and left as they are.
struct ForeignTables {
    std::string name;
    std::string sql;  // run on a database that holds a catalogue when `onCatalogue`
    bool onCatalogue;
    // A part of the error's text, not the whole of it.
    std::string says;
};

class PostgresForeignTablesTest : public testing::TestWithParam<ForeignTables> {};

// Puts the foreign tables in place, notes the columns of the public schema, tries to open the
// catalogue, and checks that the error names the database and the reason and that the columns are
// unchanged.
TEST_P(PostgresForeignTablesTest, AreRefusedAndLeftAsTheyAre) {
    const std::string uri = NewDatabase();
    // The URI ends in the database name, so what follows the last slash is the name that Sql needs
    // to run there instead of in its default database.
    const std::string database = uri.substr(uri.rfind('/') + 1);
    if (GetParam().onCatalogue) {
        // Makes the real tables with one row in them. The catalogue is destroyed at the end of
        // this block, before the SQL changes the tables it was using.
        const auto catalogue = Open(uri);
        catalogue->Load(LoadMode::kReplace, {"import", "x.csv"}, [](const Catalogue::Put& put) { put(Row("1", 100)); });
    }
    server->Sql(GetParam().sql, database);
    // Flattens the schema into one string of table:column:type entries. The ORDER BY fixes their
    // order, so the two strings can be compared directly.
    const std::string before = server->Sql(
        "SELECT string_agg(table_name || ':' || column_name || ':' || data_type, ',' ORDER BY table_name, "
        "ordinal_position) FROM information_schema.columns WHERE table_schema = 'public'",
        database);
    try {
        Open(uri);
        // Reached only if Open returns instead of throwing. It records the failure, and the
        // comparison of the tables still runs.
        ADD_FAILURE() << "opened";
    } catch (const CatalogueError& e) {
        EXPECT_NE(std::string(e.what()).find(uri), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
    EXPECT_EQ(
        server->Sql("SELECT string_agg(table_name || ':' || column_name || ':' || data_type, ',' ORDER BY table_name, "
                    "ordinal_position) FROM information_schema.columns WHERE table_schema = 'public'",
                    database),
        before);
}

// The first case starts from an empty database, where the foreign table is the only one. The
// others spoil a real catalogue: one column too many, one table gone, or a version above the 2
// that opening brings older tables to.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostgresForeignTablesTest,
    testing::Values(ForeignTables{"another_product_table",
                                  "CREATE TABLE prelume_product (barcode text PRIMARY KEY, price numeric)", false,
                                  "holds a table prelume_product that is not the one this prelume-server makes"},
                    ForeignTables{"a_column_more", "ALTER TABLE prelume_product ADD COLUMN colour text", true,
                                  "holds a table prelume_product that is not the one"},
                    ForeignTables{"a_table_missing", "DROP TABLE prelume_load", true, "but not prelume_load"},
                    ForeignTables{"a_later_version", "UPDATE prelume_schema SET version = 3", true,
                                  "holds a catalogue of version 3, which this prelume-server does not know"}),
    [](const auto& info) { return info.param.name; });

// Version 1's tables, as that server made them, are brought to version 2
// when opened: rows and last load kept, every row of generation 0, and the
// next load writes only what differs.
TEST(PostgresCatalogueTest, VersionOneIsBroughtToVersionTwo) {
    const std::string uri = NewDatabase();
    const std::string database = uri.substr(uri.rfind('/') + 1);
    // Written out as SQL because opening a catalogue makes version 2 tables. The seed is three
    // products, a schema created at 1700000000000000 and a last load with sequence 7; the checks
    // below rely on these values.
    server->Sql(
        "CREATE TABLE prelume_schema (one integer PRIMARY KEY CHECK (one = 1), version integer NOT NULL, created "
        "bigint NOT NULL); CREATE TABLE prelume_product (barcode text COLLATE \"C\" NOT NULL, store text COLLATE "
        "\"C\" NOT NULL DEFAULT '', description text NOT NULL, label1 text NOT NULL, price1_cents bigint NOT NULL "
        "CHECK (price1_cents >= 0), label2 text NOT NULL, price2_cents bigint CHECK (price2_cents >= 0), "
        "net_quantity_milli bigint CHECK (net_quantity_milli > 0), net_unit text CHECK (net_unit IN ('g', 'kg', "
        "'ml', 'l', 'un')), promo_price_cents bigint CHECK (promo_price_cents >= 0), promo_start_minute bigint, "
        "promo_end_minute bigint, CHECK ((net_quantity_milli IS NULL) = (net_unit IS NULL)), CHECK "
        "((promo_price_cents IS NULL) = (promo_start_minute IS NULL) AND (promo_price_cents IS NULL) = "
        "(promo_end_minute IS NULL)), CHECK (promo_end_minute > promo_start_minute), PRIMARY KEY (barcode, store)); "
        "CREATE TABLE prelume_load (one integer PRIMARY KEY CHECK (one = 1), sequence bigint NOT NULL, kind text NOT "
        "NULL, source text NOT NULL, finished_at bigint NOT NULL, rows bigint NOT NULL, duration_ms bigint NOT NULL); "
        "INSERT INTO prelume_schema VALUES (1, 1, 1700000000000000); INSERT INTO prelume_product (barcode, store, "
        "description, label1, price1_cents, label2) VALUES ('1', '', 'PRODUTO', 'Varejo', 100, 'Atacado'), ('1', "
        "'loja7', 'PRODUTO', 'Varejo', 90, 'Atacado'), ('2', '', 'PRODUTO', 'Varejo', 200, 'Atacado'); INSERT INTO "
        "prelume_load VALUES (1, 7, 'sync', 'erp', 1700000000, 3, 12)",
        database);
    const auto catalogue = Open(uri);
    EXPECT_EQ(server->Sql("SELECT version FROM prelume_schema", database), "2");
    EXPECT_EQ(All(*catalogue), (std::vector<Product>{Row("1", 100), Row("1", 90, "loja7"), Row("2", 200)}));
    EXPECT_EQ(catalogue->LastLoad(), (LoadRecord{"sync", "erp", 1700000000, 3, 12}));
    EXPECT_EQ(server->Sql("SELECT count(*) FROM prelume_product WHERE generation = 0", database), "3");
    // The callback drops the rows, as only the returned version matters: the schema's creation
    // time and the load sequence 7. ChangesSince takes it below as its starting point.
    prelume::server::CatalogueVersion version = catalogue->ForEachOfStore("loja7", [](const Product&) {});
    EXPECT_EQ(version, (prelume::server::CatalogueVersion{1700000000000000, 7}));
    EXPECT_EQ(Open(uri)->Count(), 3u) << "opened again: already version 2";

    const auto result = catalogue->Load(LoadMode::kReplace, {"sync", "erp"}, [](const Catalogue::Put& put) {
        put(Row("1", 100));
        put(Row("1", 80, "loja7"));
    });
    // The load has sequence 8, following 7. Nothing is added, loja7's row of barcode 1 changes
    // from 90 to 80, and barcode 2 is removed; the chain's row of barcode 1 is the same as before
    // and is not counted.
    EXPECT_EQ(result, (prelume::server::LoadResult{8, 0, 1, 1}));
    const auto changes = catalogue->ChangesSince(version, "loja7");
    ASSERT_TRUE(changes);
    // Each entry is what a lookup for loja7 now answers. Barcode 1 gives the store's new row, and
    // barcode 2, which loja7 used to get from the chain, gives nothing.
    EXPECT_EQ(changes->answers, (std::vector<std::pair<std::string, std::optional<Product>>>{
                                    {"1", Row("1", 80, "loja7")}, {"2", std::nullopt}}));
}

// Eight threads each open a catalogue on one empty database. All must succeed, whichever of them
// makes the tables, and the schema table must end up with a single row.
TEST(PostgresCatalogueTest, ServersOpeningANewDatabaseAtOnceMakeTheTablesOnce) {
    const std::string uri = NewDatabase();
    std::vector<std::thread> threads;
    std::atomic<int> opened = 0;
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            // The exception is caught inside the thread, since one that leaves a thread's function
            // ends the whole process. Its text is kept for the check after the joins.
            try {
                Open(uri)->Count();
                ++opened;
            } catch (const std::exception& e) {
                // push_back from several threads on one vector is a data race without this lock.
                // `opened` needs none, being atomic.
                const std::lock_guard lock(failuresMutex);
                failures.push_back(e.what());
            }
        });
    }
    // After the joins no thread touches `failures`, so it is read without the lock.
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened, 8);
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(server->Sql("SELECT count(*) FROM prelume_schema", uri.substr(uri.rfind('/') + 1)), "1");
}

// While loads replace a catalogue of 2,000 products at 1,00 with one of 3,000
// at 2,00 and back, a reader on another connection sees one or the other whole.
TEST(PostgresCatalogueTest, ReadersNeverSeeHalfALoad) {
    const std::string uri = NewDatabase();
    const auto writer = Open(uri);
    const auto reader = Open(uri);
    // Generation 1 is 2,000 rows at 100 cents and generation 2 is 3,000 rows at 200. Both number
    // and price differ, so a mixture shows in the count, the price or both.
    const auto generation = [](int g) {
        return [g](const Catalogue::Put& put) {
            for (int i = 0; i < 1000 + 1000 * g; ++i) put(Row(std::to_string(7890000000000 + i), 100 * g));
        };
    };
    // Done before the reader starts, so an empty catalogue is never a valid sight.
    writer->Load(LoadMode::kReplace, {"import", "1.csv"}, generation(1));
    std::atomic<bool> done = false;
    std::thread loads([&] {
        for (int round = 0; round < 12; ++round) {
            // Round 0 loads generation 2, round 1 generation 1, and so on, so each of the 12
            // rounds replaces the other generation and none is a load without changes.
            writer->Load(LoadMode::kReplace, {"import", "g.csv"}, generation(2 - round % 2));
        }
        done = true;
    });
    std::set<std::pair<std::size_t, std::int64_t>> seen;
    int reads = 0;
    // The second condition guarantees at least one read even if the loads finish first.
    while (!done || reads == 0) {
        std::size_t count = 0;
        // -2 means no row seen yet, and -1 that prices differed. Prices of 100, 100, 200 take it
        // from -2 to 100, 100 and -1, and it stays at -1 because no row has that price.
        std::int64_t price = -2;
        reader->ForEach([&](const Product& p) {
            ++count;
            price = price == -2 || price == p.price1Cents ? p.price1Cents : -1;
        });
        seen.insert({count, price});
        const std::size_t counted = reader->Count();
        // Count is a read of its own and may fall after a commit that ForEach did not see, so it
        // is checked against both sizes and not against `count`. EXPECT keeps the loop going:
        // returning here would destroy a thread that has not been joined.
        EXPECT_TRUE(counted == 2000 || counted == 3000) << counted;
        ++reads;
    }
    loads.join();
    for (const auto& [count, price] : seen) {
        EXPECT_TRUE((count == 2000 && price == 100) || (count == 3000 && price == 200))
            << count << " products, price " << price;
    }
}

// A first load of many rows leaves the table analysed: the servers' reads of
// one generation's changes are planned on its statistics, and without them
// scan the whole table until autovacuum comes by.
TEST(PostgresCatalogueTest, ABigFirstLoadLeavesTheTableAnalysed) {
    const std::string uri = NewDatabase();
    const std::string database = uri.substr(uri.rfind('/') + 1);
    const auto catalogue = Open(uri);
    // The answer is t or f, so looking for the letter t is enough. last_analyze records only an
    // explicit ANALYZE; autovacuum's runs go to last_autoanalyze and cannot make this test pass.
    const auto analysed = [&] {
        return server->Sql("SELECT last_analyze IS NOT NULL FROM pg_stat_user_tables WHERE relname = 'prelume_product'",
                           database);
    };
    catalogue->Load(LoadMode::kReplace, {"import", "small.csv"}, [](const Catalogue::Put& put) {
        for (int i = 0; i < 100; ++i) put(Row(std::to_string(7890000000000 + i), 100));
    });
    EXPECT_EQ(analysed().find('t'), std::string::npos) << "a small load needs no analysis";
    // Adds 20,000 new barcodes, numbers 100 to 20099, beside the first hundred. The merge makes
    // this the first big load, though not the first load.
    catalogue->Load(LoadMode::kMerge, {"import", "big.csv"}, [](const Catalogue::Put& put) {
        for (int i = 100; i < 20100; ++i) put(Row(std::to_string(7890000000000 + i), 100));
    });
    EXPECT_NE(analysed().find('t'), std::string::npos) << analysed();
}

// The server goes down and comes back under an open catalogue.
TEST(PostgresCatalogueTest, AServerThatRestartsIsReconnectedTo) {
    const std::string uri = NewDatabase();
    const auto catalogue = Open(uri);
    catalogue->Load(LoadMode::kReplace, {"import", "x.csv"}, [](const Catalogue::Put& put) { put(Row("1", 100)); });
    // Kept to show later that the mark comes back from the database unchanged after the restart.
    const std::uint64_t mark = catalogue->ChangeMark();
    server->Sql("CHECKPOINT");  // the test's server does not wait for its log: what committed must survive
    server->Crash();
    try {
        catalogue->ChangeMark();
        ADD_FAILURE() << "answered without a server";
    } catch (const CatalogueError& e) {
        EXPECT_NE(std::string(e.what()).find(uri), std::string::npos) << e.what();
        // The error must fit on one line, although messages from PostgreSQL's client library
        // commonly end in or contain line breaks.
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
    // A second call while the server is down must fail in the same way, through a different
    // method.
    EXPECT_THROW(catalogue->Find("1", ""), CatalogueError);
    server->Start();
    // The same catalogue object is used again without being reopened, so it has to make the new
    // connection itself. An equal mark and the row found show that the committed load survived the
    // crash.
    EXPECT_EQ(catalogue->ChangeMark(), mark);
    EXPECT_EQ(catalogue->Find("1", ""), Row("1", 100));
    // Loading must work after the reconnection as well as reading, and the merge keeps the row
    // from before the crash.
    catalogue->Load(LoadMode::kMerge, {"import", "y.csv"}, [](const Catalogue::Put& put) { put(Row("2", 200)); });
    EXPECT_EQ(All(*catalogue), (std::vector<Product>{Row("1", 100), Row("2", 200)}));
}

}  // namespace
