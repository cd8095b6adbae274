// A sync from a real MariaDB server, started once for all the cases: price
// types read back exactly (through the server's socket), a bad row, the
// password path over TCP, and a server that dies while rows stream.
#include "tests/server/sources/sync_support.h"
#include "tests/support/database_environment.h"
#include "tests/support/mariadb_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace prelume::test;

constexpr const char* kPassword = "Cl3rk-Pa55word-9";

MariadbServer* server = nullptr;

const auto* const kEnvironment = AddDatabaseEnvironment(server, [](MariadbServer& s) {
    s.Sql("CREATE DATABASE shop CHARACTER SET utf8mb4");
    s.Sql(std::string("CREATE USER 'clerk'@'127.0.0.1' IDENTIFIED BY '") + kPassword +
          "'; GRANT SELECT ON shop.* TO 'clerk'@'127.0.0.1'");
});

// root through the server's Unix socket.
std::string Source() { return "mariadb://root@localhost/shop?socket=" + server->Socket(); }

CommandResult Sync(const TempDir& dir, const std::string& query, const std::string& source = Source(),
                   const std::map<std::string, std::string>& env = {}) {
    WriteFile(dir.File("query.sql"), query);
    return RunSync({"--source", source, "--query-file", dir.File("query.sql"), "--catalogue", dir.File("c.db")}, env);
}

struct PriceType {
    std::string name;
    std::string column;
    std::string value;
    std::string expression;
    std::string shown;
};

class MariadbPriceTypeTest : public testing::TestWithParam<PriceType> {};

TEST_P(MariadbPriceTypeTest, ReadsBackExactlyThroughTheTerminalQuery) {
    const PriceType& type = GetParam();
    const std::string table = "price_" + type.name;
    server->Sql("CREATE TABLE " + table + " (code varchar(20), name varchar(100), caption varchar(50), price " +
                    type.column + ", second decimal(10,2));" + "INSERT INTO " + table +
                    " VALUES ('7890000000001', 'ARROZ 5KG', 'Cartão', " + type.value +
                    ", 22.5), ('7890000000002', 'FEIJÃO 1KG', NULL, " + type.value + ", NULL)",
                "shop");
    TempDir dir;
    const auto result = Sync(dir, "SELECT code AS barcode, name AS description, caption AS label1, " + type.expression +
                                      " AS price1, second AS price2 FROM " + table + ";");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectShown(dir.File("c.db"), {{"7890000000001", "ARROZ 5KG", "Cartão", type.shown, "Atacado", "22,50"},
                                   {"7890000000002", "FEIJÃO 1KG", "Varejo", type.shown, "Atacado", ""}});
}

INSTANTIATE_TEST_SUITE_P(Types, MariadbPriceTypeTest,
                         testing::Values(PriceType{"decimal2", "decimal(10,2)", "24.90", "price", "24,90"},
                                         PriceType{"decimal3", "decimal(10,3)", "24.900", "price", "24,90"},
                                         PriceType{"varchar", "varchar(20)", "'24,90'", "price", "24,90"},
                                         PriceType{"integercents", "int", "2490", "price / 100", "24,90"}),
                         [](const auto& info) { return info.param.name; });

// A chain's query: the store column comes through as it is named in the
// result, NULL and empty for the chain's row.
TEST(MariadbSyncTest, StoreColumnGivesEachStoreItsOwnRows) {
    server->Sql(
        "CREATE TABLE chain_price (code varchar(20), name varchar(100), price decimal(10,2), loja varchar(64));"
        "INSERT INTO chain_price VALUES ('1', 'ARROZ', 24.90, NULL), ('1', 'ARROZ', 23.90, 'loja-12'),"
        " ('2', 'SAL', 2.00, '')",
        "shop");
    TempDir dir;
    const auto result =
        Sync(dir, "SELECT code AS barcode, name AS description, price AS price1, loja AS STORE FROM chain_price");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")),
              "barcode,description,label1,price1,label2,price2,net_quantity,net_unit,promo_price,promo_start,"
              "promo_end,store\r\n1,ARROZ,Varejo,24.90,Atacado,,,,,,,\r\n1,ARROZ,Varejo,23.90,Atacado,,,,,,,loja-"
              "12\r\n2,SAL,Varejo,2.00,Atacado,,,,,,,\r\n");
}

TEST(MariadbSyncTest, AFractionOfACentIsNamedByBarcodeAndColumnAndChangesNothing) {
    server->Sql(
        "CREATE TABLE subcent (code varchar(20), name varchar(100), price decimal(10,3));"
        "INSERT INTO subcent VALUES ('7890000000001', 'BOM', 1), ('7890000000002', 'X', 24.905)",
        "shop");
    TempDir dir;
    WriteFile(dir.File("old.csv"), "barcode,description,price1\n9,OLD,9.99\n");
    ASSERT_EQ(RunServerCommand({"import", dir.File("old.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    const std::string before = Exported(dir.File("c.db"));
    const auto result = Sync(dir, "SELECT code AS barcode, name AS description, price AS price1 FROM subcent");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("nothing synced from " + Source() +
                              ":\n  row 2 (barcode '7890000000002'), column price1: '24.905' has a fraction of a cent"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

// Over TCP with a user that needs a password: from the environment or from
// an option file; a wrong one fails without ever being shown.
TEST(MariadbSyncTest, PasswordNeverShows) {
    TempDir dir;
    const std::string query = "SELECT '1' AS barcode, 'UM' AS description, 1 AS price1";
    const std::string source = server->Uri("clerk", "shop");
    const auto wrong = Sync(dir, query, source, {{"PRELUME_SOURCE_PASSWORD", "Wr0ng-Secret-77"}});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("nothing synced from " + source + ":\n  cannot connect to " + source +
                             ": Access denied for user 'clerk'"),
              std::string::npos)
        << wrong.err;
    EXPECT_EQ(wrong.err.find("Wr0ng-Secret-77"), std::string::npos) << wrong.err;

    const auto right = Sync(dir, query, source, {{"PRELUME_SOURCE_PASSWORD", kPassword}});
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(right.err.find(kPassword), std::string::npos) << right.err;

    WriteFile(dir.File(".my.cnf"), std::string("[prelume]\npassword=") + kPassword + "\n");
    const auto fromFile = Sync(dir, query, source, {{"HOME", dir.Path()}});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(ReadFile(dir.File("c.db")).find(kPassword), std::string::npos);
}

TEST(MariadbSyncTest, AQuerySilentForTheReadTimeoutFails) {
    TempDir dir;
    WriteFile(dir.File("query.sql"), "SELECT '1' AS barcode, 'UM' AS description, 1 + SLEEP(5) AS price1");
    const auto result = RunSync({"--source", Source(), "--query-file", dir.File("query.sql"), "--catalogue",
                                 dir.File("c.db"), "--read-timeout", "1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("the query failed on " + Source() + ": it sent nothing for 1 s (--read-timeout)"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("c.db")));
}

TEST(MariadbSyncTest, ServerDyingWhileRowsStreamLeavesTheOldCatalogue) {
    TempDir dir;
    WriteFile(dir.File("old.csv"), "barcode,description,price1\n9,OLD,9.99\n");
    ASSERT_EQ(RunServerCommand({"import", dir.File("old.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    const std::string before = Exported(dir.File("c.db"));
    // The sequence engine's seq_1_to_N; a one-minute sleep at row 100,000.
    WriteFile(dir.File("query.sql"),
              "SELECT LPAD(seq, 13, '0') AS barcode, CONCAT('PRODUTO ', seq, IF(seq = 100000, SLEEP(60), '')) AS "
              "description, seq / 100 AS price1 FROM seq_1_to_150000");
    ChildProcess sync(PRELUME_SERVER_BIN, {"sync", "--source", Source(), "--query-file", dir.File("query.sql"),
                                           "--catalogue", dir.File("c.db")});
    bool streaming = false;
    for (int i = 0; i < 300 && !streaming; ++i) {
        streaming = server->Sql(
                        "SELECT count(*) FROM information_schema.processlist WHERE state = 'User sleep' AND "
                        "info LIKE '%seq_1_to_150000%'") == "1";
        if (!streaming) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(streaming) << sync.ErrorText();
    server->Crash();
    const int exitCode = sync.Wait(std::chrono::seconds(60));
    server->Start();
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(sync.ErrorText().find("nothing synced from " + Source() + ":\n  reading rows from"), std::string::npos)
        << sync.ErrorText();
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

}  // namespace
