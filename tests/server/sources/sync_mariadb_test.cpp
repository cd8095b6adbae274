// A sync from a real MariaDB server, started once for all the cases: the
// cases of every source kind (sync_cases.h) with MariaDB's row, read through
// the server's socket, and the password path over TCP.
#include "tests/server/sources/sync_cases.h"
#include "tests/support/database_environment.h"
#include "tests/support/mariadb_server.h"

#include <gtest/gtest.h>

namespace {

using namespace prelume::test;

MariadbServer* server = nullptr;

const auto* const kEnvironment = AddDatabaseEnvironment(server, [](MariadbServer& s) {
    s.Sql("CREATE DATABASE shop CHARACTER SET utf8mb4");
    s.Sql(std::string("CREATE USER 'clerk'@'127.0.0.1' IDENTIFIED BY '") + kSourcePassword +
          "'; GRANT SELECT ON shop.* TO 'clerk'@'127.0.0.1'");
});

// MariaDB's row: the `shop` database as root, through the server's Unix socket.
class MariadbKind : public ServerKind {
public:
    std::string Name() const override { return "Mariadb"; }
    std::string Source(const TempDir&) const override {
        return "mariadb://root@localhost/shop?socket=" + server->Socket();
    }
    void Execute(const TempDir&, const std::string& sql) const override { server->Sql(sql, "shop"); }
    std::string TextType() const override { return "varchar(100)"; }
    std::string ExactType() const override { return "decimal(10,3)"; }
    std::vector<PriceType> PriceTypes() const override {
        return {{"decimal2", "decimal(10,2)", "24.90", "price", "24,90"},
                {"decimal3", "decimal(10,3)", "24.900", "price", "24,90"},
                {"varchar", "varchar(20)", "'24,90'", "price", "24,90"},
                {"integercents", "int", "2490", "price / 100", "24,90"}};
    }
    std::string SilentQuery(int seconds) const override {
        return "SELECT '1' AS barcode, 'UM' AS description, 1 + SLEEP(" + std::to_string(seconds) + ") AS price1";
    }
    std::string SilentSays(const std::string& source) const override {
        return "the query failed on " + source + ": it sent nothing for 1 s (--read-timeout)";
    }
    // The sequence engine's seq_1_to_N.
    std::string StoppingQuery() const override {
        return "SELECT LPAD(seq, 13, '0') AS barcode, CONCAT('PRODUTO ', seq, IF(seq = 100000, SLEEP(60), '')) AS "
               "description, seq / 100 AS price1 FROM seq_1_to_150000";
    }
    bool Stopped() const override {
        return server->Sql(
                   "SELECT count(*) FROM information_schema.processlist WHERE state = 'User sleep' AND "
                   "info LIKE '%seq_1_to_150000%'") == "1";
    }
    void Crash() const override { server->Crash(); }
    void Start() const override { server->Start(); }
    // Over TCP, as a user that needs a password.
    std::string PasswordSource() const override { return server->Uri("clerk", "shop"); }
    std::string WrongPasswordSays(const std::string& source) const override {
        return "nothing synced from " + source + ":\n  cannot connect to " + source +
               ": Access denied for user 'clerk'";
    }
    std::map<std::string, std::string> PasswordFile(const TempDir& dir) const override {
        WriteFile(dir.File(".my.cnf"), std::string("[prelume]\npassword=") + kSourcePassword + "\n");
        return {{"HOME", dir.Path()}};
    }
};

const MariadbKind kMariadb;

INSTANTIATE_TEST_SUITE_P(Mariadb, SyncLogTest, testing::Values(&kMariadb), KindName<SourceKind>);
INSTANTIATE_TEST_SUITE_P(Mariadb, SyncSourceTest, testing::Values(&kMariadb), KindName<SourceKind>);
INSTANTIATE_TEST_SUITE_P(Mariadb, SyncServerTest, testing::Values(&kMariadb), KindName<ServerKind>);
INSTANTIATE_TEST_SUITE_P(Mariadb, SyncPriceTypeTest, testing::ValuesIn(PriceCases({&kMariadb})), CaseName<PriceType>);
INSTANTIATE_TEST_SUITE_P(Mariadb, SyncBadRowTest, testing::ValuesIn(BadRowCases({&kMariadb})), CaseName<BadRow>);

}  // namespace
