// A sync from an SQLite file, directly and through unixODBC with the SQLite
// ODBC driver: the cases of every source kind (sync_cases.h) with their two
// rows; and what only a file has: the command line's mistakes, none of which
// touches the catalogue, a locked catalogue, a shop file in WAL mode.
#include "tests/server/sources/sync_cases.h"
#include "tests/server/sources/sync_support.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <stdexcept>

namespace {

using namespace prelume::test;

void Execute(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + message);
}

// SQLite's rows: a shop file in the test's folder, read directly or through
// unixODBC with the SQLite ODBC driver.
class SqliteKind : public SourceKind {
public:
    explicit SqliteKind(bool odbc) : odbc_(odbc) {}
    std::string Name() const override { return odbc_ ? "Odbc" : "Sqlite"; }
    std::string Source(const TempDir& dir) const override {
        const std::string shop = dir.File("shop.db");
        return odbc_ ? std::string("odbc:Driver=") + SQLITE_ODBC_DRIVER + ";Database=" + shop : "sqlite://" + shop;
    }
    void Execute(const TempDir& dir, const std::string& sql) const override { ::Execute(dir.File("shop.db"), sql); }
    std::string TextType() const override { return "TEXT"; }
    std::string ExactType() const override { return "TEXT"; }
    std::vector<PriceType> PriceTypes() const override {
        return {{"Numeric", "NUMERIC(10,2)", "24.90", "price", "24,90"},
                {"ThreeDecimalsAsText", "TEXT", "'24.900'", "price", "24,90"},
                {"CommaText", "TEXT", "'24,90'", "price", "24,90"},
                {"IntegerCents", "INTEGER", "2490", "printf('%d.%02d', price / 100, price % 100)", "24,90"},
                {"WholeReais", "INTEGER", "24", "price", "24,00"}};
    }

private:
    bool odbc_;
};

const SqliteKind kSqlite(false);
const SqliteKind kOdbc(true);

INSTANTIATE_TEST_SUITE_P(Local, SyncLogTest, testing::Values(&kSqlite), KindName<SourceKind>);
INSTANTIATE_TEST_SUITE_P(Local, SyncSourceTest, testing::Values(&kSqlite, &kOdbc), KindName<SourceKind>);
INSTANTIATE_TEST_SUITE_P(Local, SyncPriceTypeTest, testing::ValuesIn(PriceCases({&kSqlite, &kOdbc})),
                         CaseName<PriceType>);
INSTANTIATE_TEST_SUITE_P(Local, SyncBadRowTest, testing::ValuesIn(BadRowCases({&kSqlite, &kOdbc})), CaseName<BadRow>);

// An ODBC source gets no change log: the set-up and the removal say so, and
// that its follow is by full diffs.
TEST(OdbcSyncTest, SetUpAndRemovalAreRefused) {
    TempDir dir;
    Execute(dir.File("shop.db"), "CREATE TABLE item (code TEXT, name TEXT, price TEXT)");
    WriteFile(dir.File("query.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM item");
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{"--setup-source", "--query-file", dir.File("query.sql"), "--watch", "item.code"},
          std::vector<std::string>{"--remove-source-setup"}}) {
        std::vector<std::string> args{"--source", kOdbc.Source(dir)};
        args.insert(args.end(), flags.begin(), flags.end());
        const CommandResult result = RunSync(args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find("an ODBC source gets no change log; sync --follow follows it by a full diff"),
                  std::string::npos)
            << result.err;
    }
}

struct Mistake {
    std::string name;
    std::vector<std::string> args;  // SHOP (as a source), SHOPFILE and QUERY stand for the files
    int exitCode;
    std::string says;
};

class SyncMistakeTest : public testing::TestWithParam<Mistake> {};

// Each mistake is one clear line and leaves the catalogue as it was.
TEST_P(SyncMistakeTest, IsReportedAndChangesNothing) {
    TempDir dir;
    Execute(dir.File("shop.db"),
            "CREATE TABLE item (code TEXT, name TEXT, price TEXT);"
            "INSERT INTO item VALUES ('1', 'UM', '1.00');");
    WriteFile(dir.File("query.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM item");
    WriteFile(dir.File("old.csv"), "barcode,description,price1\n9,OLD,9.99\n");
    ASSERT_EQ(RunServerCommand({"import", dir.File("old.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    const std::string before = Exported(dir.File("c.db"));
    std::vector<std::string> args{"--catalogue", dir.File("c.db")};
    for (const std::string& arg : GetParam().args) {
        if (arg == "SHOP") {
            args.push_back("sqlite://" + dir.File("shop.db"));
        } else if (arg == "SHOPFILE") {
            args.push_back(dir.File("shop.db"));
        } else if (arg == "QUERY") {
            args.push_back(dir.File("query.sql"));
        } else {
            args.push_back(arg);
        }
    }
    const auto result = RunSync(args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Hunter2x"), std::string::npos) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, SyncMistakeTest,
    testing::Values(
        Mistake{"NoSource", {"--query-file", "QUERY"}, 2, "sync needs --source"},
        Mistake{"NoQuery", {"--source", "SHOP"}, 2, "sync needs --query-file"},
        Mistake{"PasswordInSource",
                {"--source", "postgresql://sync:Hunter2x@127.0.0.1/erp", "--query-file", "QUERY"},
                2,
                "PRELUME_SOURCE_PASSWORD"},
        Mistake{
            "BadTimeout", {"--source", "SHOP", "--query-file", "QUERY", "--read-timeout", "0"}, 2, "--read-timeout"},
        Mistake{
            "MissingQueryFile", {"--source", "SHOP", "--query-file", "/nonexistent/q.sql"}, 1, "/nonexistent/q.sql"},
        Mistake{"MissingShop",
                {"--source", "sqlite:///nonexistent/shop.db", "--query-file", "QUERY"},
                1,
                "nothing synced from sqlite:///nonexistent/shop.db:"},
        Mistake{"QueryError",
                {"--source", "SHOP", "--query-file", "SHOPFILE"},  // the database file is no SQL
                1,
                "nothing synced from"}),
    [](const auto& info) { return info.param.name; });

// A catalogue that another process holds locked for writing: the sync waits
// the catalogue's 5 s, says so and changes nothing.
// A follow whose shop is not there yet says so once, and looks for the change
// log again once it is: a shop set up meanwhile is followed through its log.
TEST(SyncFollowStartTest, WaitsForAMissingShopAndFindsItsChangeLog) {
    TempDir dir;
    WriteFile(dir.File("query.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM item");
    const std::string shop = dir.File("shop.db");
    const std::vector<std::string> sync{
        "sync", "--source", "sqlite://" + shop, "--query-file", dir.File("query.sql"), "--catalogue", dir.File("c.db")};
    std::vector<std::string> following = sync;
    following.insert(following.end(), {"--follow", "--every", "1"});
    ChildProcess follow(PRELUME_SERVER_BIN, following);
    ASSERT_TRUE(follow.WaitForError("nothing synced from sqlite://" + shop)) << follow.ErrorText();
    Execute(shop, "CREATE TABLE item (code TEXT, name TEXT, price TEXT); INSERT INTO item VALUES ('1', 'UM', '1.00')");
    std::vector<std::string> setUp = sync;
    setUp.insert(setUp.end(), {"--setup-source", "--watch", "item.code"});
    ASSERT_EQ(RunProgram(PRELUME_SERVER_BIN, setUp).exitCode, 0);
    EXPECT_TRUE(follow.WaitForError("reading the change log prelume_change", std::chrono::seconds(30)))
        << follow.ErrorText();
    EXPECT_TRUE(follow.WaitForError("works again", std::chrono::seconds(30))) << follow.ErrorText();
    const std::string said = follow.ErrorText();
    EXPECT_EQ(said.find("nothing synced"), said.rfind("nothing synced")) << said;
}

TEST(SyncLockedCatalogueTest, FailsAndChangesNothing) {
    TempDir dir;
    Execute(dir.File("shop.db"),
            "CREATE TABLE item (code TEXT, name TEXT, price TEXT);"
            "INSERT INTO item VALUES ('1', 'UM', '1.00');");
    WriteFile(dir.File("q.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM item");
    WriteFile(dir.File("old.csv"), "barcode,description,price1\n9,OLD,9.99\n");
    ASSERT_EQ(RunServerCommand({"import", dir.File("old.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    const std::string before = Exported(dir.File("c.db"));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("c.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto result = RunSync({"--source", "sqlite://" + dir.File("shop.db"), "--query-file", dir.File("q.sql"),
                                 "--catalogue", dir.File("c.db")});
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("nothing synced from sqlite://" + dir.File("shop.db") + ":\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("locked"), std::string::npos) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

}  // namespace

// A shop's program keeps its SQLite file in WAL mode; with no program holding
// it open, a reader must create its -shm file beside it. Run as a user that
// cannot, sync says so; given the folder, it reads; an unreadable file is
// named with the system's reason.
TEST(SyncSqliteWalTest, SaysWhatAReaderNeedsAndReadsOnceGivenIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the sync as another user";
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string shop = dir.File("shop");
    const std::string catalogue = dir.File("catalogue");
    std::filesystem::create_directory(shop);
    std::filesystem::create_directory(catalogue);
    ::chmod(shop.c_str(), 0755);
    ASSERT_EQ(::chown(catalogue.c_str(), 65534, 65534), 0);
    Execute(shop + "/shop.db",
            "PRAGMA journal_mode=WAL; CREATE TABLE item (code TEXT, name TEXT, price TEXT);"
            "INSERT INTO item VALUES ('7890000000001', 'ARROZ 5KG', '24.90');");
    ASSERT_FALSE(std::filesystem::exists(shop + "/shop.db-shm"));
    WriteFile(dir.File("q.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM item");
    ::chmod(dir.File("q.sql").c_str(), 0644);
    const auto syncAsNobody = [&] {
        return RunProgram("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", PRELUME_SERVER_BIN, "sync",
                                      "--source", "sqlite://" + shop + "/shop.db", "--query-file", dir.File("q.sql"),
                                      "--catalogue", catalogue + "/c.db"});
    };

    const auto refused = syncAsNobody();
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("it is in WAL mode, and no program has it open: a reader must create " + shop +
                               "/shop.db-shm, and user nobody cannot write to " + shop + " (Permission denied)"),
              std::string::npos)
        << refused.err;

    ASSERT_EQ(::chown(shop.c_str(), 65534, 65534), 0);
    const auto synced = syncAsNobody();
    EXPECT_EQ(synced.exitCode, 0) << synced.err;
    EXPECT_NE(synced.err.find("synced 1 product from"), std::string::npos) << synced.err;

    ::chmod((shop + "/shop.db").c_str(), 0600);
    const auto unreadable = syncAsNobody();
    EXPECT_EQ(unreadable.exitCode, 1) << unreadable.err;
    EXPECT_NE(unreadable.err.find("unable to open database file (Permission denied)"), std::string::npos)
        << unreadable.err;
}
