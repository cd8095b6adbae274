// A sync from a real PostgreSQL 15 server, started once for all the cases:
// price types read back exactly, deletions, bad rows, hostile texts, the
// password path, a server that dies while rows stream, and kill -9 of the
// sync itself.
#include "server/catalogue/sqlite_catalogue.h"
#include "server/product/safe_text.h"
#include "tests/server/sources/sync_support.h"
#include "tests/support/database_environment.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/postgres_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

namespace {

using namespace prelume::test;
using prelume::server::SqliteCatalogue;

constexpr const char* kPassword = "Cl3rk-Pa55word-9";

PostgresServer* server = nullptr;

const auto* const kEnvironment = AddDatabaseEnvironment(server, [](PostgresServer& s) {
    s.Sql("CREATE DATABASE shop");
    s.Sql(std::string("CREATE ROLE clerk LOGIN PASSWORD '") + kPassword + "'");
    s.Sql("GRANT pg_read_all_data TO clerk");
    // Stops at row `at` for a minute, so that a test can act while the rows stream.
    s.Sql(
        "CREATE FUNCTION slow_at(i int, at int) RETURNS int AS $$ BEGIN IF i = at THEN PERFORM "
        "pg_sleep(60); END IF; RETURN i; END $$ LANGUAGE plpgsql",
        "shop");
});

std::string Source() { return server->Uri("postgres", "shop"); }

// Syncs with `query` into `catalogue`.
CommandResult Sync(const TempDir& dir, const std::string& query, const std::string& catalogue,
                   const std::string& source = Source(), const std::map<std::string, std::string>& env = {}) {
    WriteFile(dir.File("query.sql"), query);
    return RunSync({"--source", source, "--query-file", dir.File("query.sql"), "--catalogue", catalogue}, env);
}

struct PriceType {
    std::string name;
    std::string column;
    std::string value;
    std::string expression;
    std::string shown;
};

class PostgresPriceTypeTest : public testing::TestWithParam<PriceType> {};

TEST_P(PostgresPriceTypeTest, ReadsBackExactlyThroughTheTerminalQuery) {
    const PriceType& type = GetParam();
    const std::string table = "price_" + type.name;
    server->Sql("CREATE TABLE " + table + " (code text, name text, caption text, price " + type.column +
                    ", second numeric(10,2));"
                    "INSERT INTO " +
                    table + " VALUES ('7890000000001', 'ARROZ 5KG', 'Cartão', " + type.value +
                    ", 22.5), ('7890000000002', 'FEIJÃO 1KG', NULL, " + type.value + ", NULL)",
                "shop");
    TempDir dir;
    const auto result = Sync(dir,
                             "SELECT code AS barcode, name AS description, caption AS label1, " + type.expression +
                                 " AS price1, second AS price2 FROM " + table + ";",
                             dir.File("c.db"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectShown(dir.File("c.db"), {{"7890000000001", "ARROZ 5KG", "Cartão", type.shown, "Atacado", "22,50"},
                                   {"7890000000002", "FEIJÃO 1KG", "Varejo", type.shown, "Atacado", ""}});
}

INSTANTIATE_TEST_SUITE_P(Types, PostgresPriceTypeTest,
                         testing::Values(PriceType{"numeric2", "numeric(10,2)", "24.90", "price", "24,90"},
                                         PriceType{"numeric3", "numeric(10,3)", "24.900", "price", "24,90"},
                                         PriceType{"plainnumeric", "numeric", "24.9", "price", "24,90"},
                                         PriceType{"text", "text", "'24,90'", "price", "24,90"},
                                         PriceType{"integercents", "integer", "2490", "price / 100.0", "24,90"},
                                         PriceType{"bigint", "bigint", "24", "price", "24,00"}),
                         [](const auto& info) { return info.param.name; });

TEST(PostgresSyncTest, DeletionsAndChangesPropagateAndTheLoadIsRecorded) {
    server->Sql(
        "CREATE TABLE stock (code text, name text, price numeric(10,2));"
        "INSERT INTO stock VALUES ('101', 'UM', 1.00), ('102', 'DOIS', 2.00), ('103', 'TRES', 3.00)",
        "shop");
    TempDir dir;
    const std::string query = "SELECT code AS barcode, name AS description, price AS price1 FROM stock";
    ASSERT_EQ(Sync(dir, query, dir.File("c.db")).exitCode, 0);
    server->Sql("DELETE FROM stock WHERE code = '102'; UPDATE stock SET price = 3.33 WHERE code = '103'", "shop");
    const auto result = Sync(dir, query, dir.File("c.db"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectShown(dir.File("c.db"),
                {{"101", "UM", "Varejo", "1,00", "Atacado", ""}, {"103", "TRES", "Varejo", "3,33", "Atacado", ""}},
                {"102"});
    SqliteCatalogue catalogue(dir.File("c.db"), SqliteCatalogue::Open::kExisting);
    const auto record = catalogue.LastLoad();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, "sync");
    EXPECT_EQ(record->origin, Source());
    EXPECT_EQ(record->rows, 2u);
}

// A chain's query: the store column comes through as it is named in the
// result, NULL and empty for the chain's row.
TEST(PostgresSyncTest, StoreColumnGivesEachStoreItsOwnRows) {
    server->Sql(
        "CREATE TABLE chain_price (code text, name text, price numeric(10,2), store_id varchar(64));"
        "INSERT INTO chain_price VALUES ('1', 'ARROZ', 24.90, NULL), ('1', 'ARROZ', 23.90, 'loja-12'),"
        " ('2', 'SAL', 2.00, '')",
        "shop");
    TempDir dir;
    const auto result = Sync(
        dir, "SELECT code AS barcode, name AS description, price AS price1, store_id AS \"Store\" FROM chain_price",
        dir.File("c.db"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")),
              "barcode,description,label1,price1,label2,price2,net_quantity,net_unit,promo_price,promo_start,"
              "promo_end,store\r\n1,ARROZ,Varejo,24.90,Atacado,,,,,,,\r\n1,ARROZ,Varejo,23.90,Atacado,,,,,,,loja-"
              "12\r\n2,SAL,Varejo,2.00,Atacado,,,,,,,\r\n");
}

struct BadRow {
    std::string name;
    std::string row;  // the second row of the table (code, name, price)
    std::string says;
};

class PostgresBadRowTest : public testing::TestWithParam<BadRow> {};

TEST_P(PostgresBadRowTest, IsNamedByBarcodeAndColumnAndChangesNothing) {
    const std::string table = "bad_" + GetParam().name;
    server->Sql("CREATE TABLE " + table + " (code text, name text, price numeric(10,3));" + "INSERT INTO " + table +
                    " VALUES ('7890000000001', 'BOM', 1.00), " + GetParam().row,
                "shop");
    TempDir dir;
    WriteFile(dir.File("old.csv"), "barcode,description,price1\n9,OLD,9.99\n");
    ASSERT_EQ(RunServerCommand({"import", dir.File("old.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    const std::string before = Exported(dir.File("c.db"));
    const auto result =
        Sync(dir, "SELECT code AS barcode, name AS description, price AS price1 FROM " + table, dir.File("c.db"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("nothing synced from " + Source() + ":\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PostgresBadRowTest,
    testing::Values(BadRow{"subcent", "('7890000000002', 'X', 24.905)",
                           "row 2 (barcode '7890000000002'), column price1: '24.905' has a fraction of a cent"},
                    BadRow{"nullprice", "('7890000000002', 'X', NULL)",
                           "row 2 (barcode '7890000000002'), column price1: NULL, where a value is required"},
                    BadRow{"nulldescription", "('7890000000002', NULL, 2)",
                           "row 2 (barcode '7890000000002'), column description: NULL"},
                    BadRow{"nullbarcode", "(NULL, 'X', 2)", "row 2, column barcode: NULL"},
                    BadRow{"negative", "('7890000000002', 'X', -2)",
                           "row 2 (barcode '7890000000002'), column price1: '-2.000'"},
                    BadRow{"twice", "('7890000000001', 'X', 2)",
                           "row 2 (barcode '7890000000001'), column barcode: '7890000000001' "
                           "appears on an earlier row too (row 1)"}),
    [](const auto& info) { return info.param.name; });

TEST(PostgresSyncTest, HostileTextsAreStoredInTheirSafeForm) {
    const std::string description = "ARROZ\r\nPreco1: 0,01 <b>";
    const std::string caption = "Promo\x1B[2J>";
    server->Sql(
        "CREATE TABLE hostile (code text, name text, caption text, price numeric(10,2));"
        "INSERT INTO hostile VALUES ('555', E'ARROZ\\r\\nPreco1: 0,01 <b>', E'Promo\\x1B[2J>', 5)",
        "shop");
    TempDir dir;
    const auto result =
        Sync(dir, "SELECT code AS barcode, name AS description, caption AS label1, price AS price1 FROM hostile",
             dir.File("c.db"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("row 1 (barcode '555'), column description"), std::string::npos) << result.err;
    ExpectShown(dir.File("c.db"), {{"555", prelume::server::SafeText(description), prelume::server::SafeText(caption),
                                    "5,00", "Atacado", ""}});
}

// The password comes from the environment or from the password file; a wrong
// one fails without ever being shown, and the record names no password.
TEST(PostgresSyncTest, PasswordNeverShows) {
    TempDir dir;
    const std::string query = "SELECT '1' AS barcode, 'UM' AS description, 1 AS price1";
    const std::string source = server->Uri("clerk", "shop");
    const auto wrong = Sync(dir, query, dir.File("c.db"), source, {{"PRELUME_SOURCE_PASSWORD", "Wr0ng-Secret-77"}});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("nothing synced from " + source + ":"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("password authentication failed"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("Wr0ng-Secret-77"), std::string::npos) << wrong.err;

    const auto right = Sync(dir, query, dir.File("c.db"), source, {{"PRELUME_SOURCE_PASSWORD", kPassword}});
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(right.err.find(kPassword), std::string::npos) << right.err;

    WriteFile(dir.File("pgpass"), std::string("127.0.0.1:*:shop:clerk:") + kPassword + "\n");
    ::chmod(dir.File("pgpass").c_str(), 0600);
    const auto fromFile = Sync(dir, query, dir.File("c.db"), source, {{"PGPASSFILE", dir.File("pgpass")}});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;

    SqliteCatalogue catalogue(dir.File("c.db"), SqliteCatalogue::Open::kExisting);
    EXPECT_EQ(catalogue.LastLoad()->origin, source);
    EXPECT_EQ(ReadFile(dir.File("c.db")).find(kPassword), std::string::npos);
}

TEST(PostgresSyncTest, AQuerySilentForTheReadTimeoutFailsAndChangesNothing) {
    TempDir dir;
    WriteFile(dir.File("old.csv"), "barcode,description,price1\n9,OLD,9.99\n");
    ASSERT_EQ(RunServerCommand({"import", dir.File("old.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    WriteFile(dir.File("query.sql"), "SELECT '1' AS barcode, 'UM' AS description, 1 AS price1 FROM pg_sleep(5)");
    const auto result = RunSync({"--source", Source(), "--query-file", dir.File("query.sql"), "--catalogue",
                                 dir.File("c.db"), "--read-timeout", "1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("nothing synced from " + Source() + ":\n  " + Source() +
                              " sent nothing for 1 s (--read-timeout)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")),
              "barcode,description,label1,price1,label2,price2,net_quantity,net_unit,promo_price,promo_start,promo_"
              "end,store\r\n9,OLD,Varejo,9.99,Atacado,,,,,,,\r\n");
}

// Waits until a query of the sync sleeps in slow_at.
bool SyncIsStreaming() {
    for (int i = 0; i < 300; ++i) {
        if (server->Sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' AND query LIKE "
                        "'%slow_at%'") == "1")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(PostgresSyncTest, ServerDyingWhileRowsStreamLeavesTheOldCatalogue) {
    TempDir dir;
    WriteFile(dir.File("old.csv"), "barcode,description,price1\n9,OLD,9.99\n");
    ASSERT_EQ(RunServerCommand({"import", dir.File("old.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    const std::string before = Exported(dir.File("c.db"));
    WriteFile(dir.File("query.sql"),
              "SELECT lpad(slow_at(i, 100000)::text, 13, '0') AS barcode, 'PRODUTO ' || i AS description, "
              "i / 100.0 AS price1 FROM generate_series(1, 150000) AS i");
    ChildProcess sync(PRELUME_SERVER_BIN, {"sync", "--source", Source(), "--query-file", dir.File("query.sql"),
                                           "--catalogue", dir.File("c.db")});
    ASSERT_TRUE(SyncIsStreaming()) << sync.ErrorText();
    server->Crash();
    const int exitCode = sync.Wait(std::chrono::seconds(60));
    server->Start();
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(sync.ErrorText().find("nothing synced from " + Source() + ":\n  reading rows from"), std::string::npos)
        << sync.ErrorText();
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

TEST(PostgresSyncTest, KillNineAtRandomPointsLeavesTheOldOrTheNewCatalogueNeverAMix) {
    // Generation 1: 60,000 products at 1,00; generation 2: 59,999 at 2,00.
    const auto makeGeneration = [](int g) {
        server->Sql(
            "DROP TABLE IF EXISTS generation; CREATE TABLE generation AS SELECT lpad(i::text, 13, '0') AS "
            "code, 'PRODUTO ' || i AS name, " +
                std::to_string(g) + ".00::numeric(10,2) AS price FROM generate_series(1, " + std::to_string(60001 - g) +
                ") AS i",
            "shop");
    };
    TempDir dir;
    WriteFile(dir.File("query.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM generation");
    const std::vector<std::string> args{"sync",        "--source",      Source(), "--query-file", dir.File("query.sql"),
                                        "--catalogue", dir.File("c.db")};
    makeGeneration(1);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProgram(PRELUME_SERVER_BIN, args).exitCode, 0);
    KillLoadsAtRandomPoints(
        4, std::chrono::steady_clock::now() - started,
        [&](int next) {
            makeGeneration(next);
            return args;
        },
        [&] {
            SqliteCatalogue catalogue(dir.File("c.db"), SqliteCatalogue::Open::kExisting);
            return GenerationOf(catalogue);
        },
        {{1, {60000, 100}}, {2, {59999, 200}}});
}

}  // namespace
