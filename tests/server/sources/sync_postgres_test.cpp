// A sync from a real PostgreSQL 15 server, started once for all the cases:
// the cases of every source kind (sync_cases.h) with PostgreSQL's row, and
// its own: hostile texts, and kill -9 of the sync itself.
#include "server/catalogue/sqlite_catalogue.h"
#include "server/product/safe_text.h"
#include "tests/server/sources/sync_cases.h"
#include "tests/server/sources/sync_support.h"
#include "tests/support/database_environment.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/postgres_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace prelume::test;
using prelume::server::SqliteCatalogue;

PostgresServer* server = nullptr;

const auto* const kEnvironment = AddDatabaseEnvironment(server, [](PostgresServer& s) {
    s.Sql("CREATE DATABASE shop");
    s.Sql(std::string("CREATE ROLE clerk LOGIN PASSWORD '") + kSourcePassword + "'");
    s.Sql("GRANT pg_read_all_data TO clerk");
    // Stops at row `at` for a minute, so that a test can act while the rows stream.
    s.Sql(
        "CREATE FUNCTION slow_at(i int, at int) RETURNS int AS $$ BEGIN IF i = at THEN PERFORM "
        "pg_sleep(60); END IF; RETURN i; END $$ LANGUAGE plpgsql",
        "shop");
});

std::string Source() { return server->Uri("postgres", "shop"); }

// Syncs with `query` into `catalogue`.
CommandResult Sync(const TempDir& dir, const std::string& query, const std::string& catalogue) {
    WriteFile(dir.File("query.sql"), query);
    return RunSync({"--source", Source(), "--query-file", dir.File("query.sql"), "--catalogue", catalogue});
}

// PostgreSQL's row: the `shop` database as the superuser.
class PostgresKind : public ServerKind {
public:
    std::string Name() const override { return "Postgres"; }
    std::string Source(const TempDir&) const override { return ::Source(); }
    void Execute(const TempDir&, const std::string& sql) const override { server->Sql(sql, "shop"); }
    std::string TextType() const override { return "text"; }
    std::string ExactType() const override { return "numeric(10,3)"; }
    std::vector<PriceType> PriceTypes() const override {
        return {{"numeric2", "numeric(10,2)", "24.90", "price", "24,90"},
                {"numeric3", "numeric(10,3)", "24.900", "price", "24,90"},
                {"plainnumeric", "numeric", "24.9", "price", "24,90"},
                {"text", "text", "'24,90'", "price", "24,90"},
                {"integercents", "integer", "2490", "price / 100.0", "24,90"},
                {"bigint", "bigint", "24", "price", "24,00"}};
    }
    std::string SilentQuery(int seconds) const override {
        return "SELECT '1' AS barcode, 'UM' AS description, 1 AS price1 FROM pg_sleep(" + std::to_string(seconds) + ")";
    }
    std::string SilentSays(const std::string& source) const override {
        return "nothing synced from " + source + ":\n  " + source + " sent nothing for 1 s (--read-timeout)";
    }
    std::string StoppingQuery() const override {
        return "SELECT lpad(slow_at(i, 100000)::text, 13, '0') AS barcode, 'PRODUTO ' || i AS description, "
               "i / 100.0 AS price1 FROM generate_series(1, 150000) AS i";
    }
    bool Stopped() const override {
        return server->Sql(
                   "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' AND query LIKE "
                   "'%slow_at%'") == "1";
    }
    void Crash() const override { server->Crash(); }
    void Start() const override { server->Start(); }
    std::string PasswordSource() const override { return server->Uri("clerk", "shop"); }
    std::string WrongPasswordSays(const std::string&) const override { return "password authentication failed"; }
    std::map<std::string, std::string> PasswordFile(const TempDir& dir) const override {
        WriteFile(dir.File("pgpass"), std::string("127.0.0.1:*:shop:clerk:") + kSourcePassword + "\n");
        ::chmod(dir.File("pgpass").c_str(), 0600);
        return {{"PGPASSFILE", dir.File("pgpass")}};
    }
};

const PostgresKind kPostgres;

INSTANTIATE_TEST_SUITE_P(Postgres, SyncLogTest, testing::Values(&kPostgres), KindName<SourceKind>);
INSTANTIATE_TEST_SUITE_P(Postgres, SyncSourceTest, testing::Values(&kPostgres), KindName<SourceKind>);
INSTANTIATE_TEST_SUITE_P(Postgres, SyncServerTest, testing::Values(&kPostgres), KindName<ServerKind>);
INSTANTIATE_TEST_SUITE_P(Postgres, SyncPriceTypeTest, testing::ValuesIn(PriceCases({&kPostgres})), CaseName<PriceType>);
INSTANTIATE_TEST_SUITE_P(Postgres, SyncBadRowTest, testing::ValuesIn(BadRowCases({&kPostgres})), CaseName<BadRow>);

TEST(PostgresSyncTest, HostileTextsAreStoredInTheirSafeForm) {
    const std::string description = "ARROZ\r\nPreco1: 0,01 <b>";
    const std::string caption = "Promo\x1B[2J>";
    server->Sql(
        "DROP TABLE IF EXISTS hostile; CREATE TABLE hostile (code text, name text, caption text, price numeric(10,2));"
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
