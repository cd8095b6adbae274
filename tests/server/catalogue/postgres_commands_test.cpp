// prelume-server's commands on a catalogue in PostgreSQL, through the real
// program and a real PostgreSQL 15 server started once for all the cases:
// import and export, sync, kill -9 of an import, the password rules, backup,
// and serve while the database goes away and comes back.
#include "server/catalogue/postgres_catalogue.h"
#include "tests/support/database_environment.h"
#include "tests/support/free_port.h"
#include "tests/support/http_client.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/postgres_server.h"
#include "tests/support/server_process.h"
#include "tests/support/terminal_query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using namespace prelume::test;
using prelume::server::PostgresCatalogue;
using prelume::server::Product;

// Spliced as it stands into an SQL literal, a URI and a password file line, so it must hold no
// quote, colon, @ or backslash. The tests also search program output for it, so it must be a
// string that could not turn up there by chance.
constexpr const char* kPassword = "Cat4logue-Pa55word-3";

// Null during static initialisation, when the environment is only being registered. Use it inside
// test bodies, never in a namespace-scope constant or a test parameter.
PostgresServer* server = nullptr;

// Registered before main, so the environment exists by the time the cases run. A PostgreSQL role
// belongs to the whole server, not to one database, so creating clerk once serves every database
// made later.
const auto* const kEnvironment = AddDatabaseEnvironment(
    server, [](PostgresServer& s) { s.Sql(std::string("CREATE ROLE clerk LOGIN PASSWORD '") + kPassword + "'"); });

// A new database owned by clerk; its name.
std::string NewDatabase() {
    // The server is shared by all the cases, so each call needs a name not used before: chain1,
    // chain2 and so on. The count lasts as long as this process.
    static int made = 0;
    const std::string name = "chain" + std::to_string(++made);
    // Since PostgreSQL 15 an ordinary role cannot create tables in the public schema of a database
    // it does not own. Owning it lets clerk import for itself; tables that postgres creates there
    // still belong to postgres.
    server->Sql("CREATE DATABASE " + name + " OWNER clerk");
    return name;
}

// Connects as the superuser and carries no password, so commands given this URI need nothing in
// their environment.
std::string Uri(const std::string& database) { return server->Uri("postgres", database); }

CommandResult Command(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return RunProgram(PRELUME_SERVER_BIN, args, {env}, std::chrono::minutes(3));
}

// Ends in CR LF because expected exports are built by appending rows straight to it. kExported
// copies it during static initialisation, so it must stay defined above that constant.
const std::string kHeader =
    "barcode,description,label1,price1,label2,price2,net_quantity,net_unit,promo_price,promo_start,promo_end,store\r\n";

// An export as export writes it: every column, quoted where needed, CR LF.
const std::string kExported = kHeader +
                              "0001,\"ARROZ, TIPO 1\",Varejo,24.90,Atacado,22.50,5,kg,21.90,2026-12-01 08:00,"
                              "2026-12-08 00:00,\r\n"
                              "7891000100103,\"FEIJÃO \"\"PRETO\"\" \\N\",Cartão,8.99,Atacado,,1,kg,,,,\r\n"
                              "7891000315507,LEITE 1 L,Varejo,4.79,Caixa c/ 12,4.59,1,l,,,,\r\n"
                              "7891000315507,LEITE 1 L,Varejo,4.49,Caixa c/ 12,4.29,1,l,,,,loja7\r\n";

TEST(PostgresCommandsTest, ImportThenExportGivesBackTheFileByteForByte) {
    const std::string database = NewDatabase();
    TempDir dir;
    // The rows hold what is easily lost on the way: a comma and doubled quotes inside a field,
    // leading zeros, accented letters, an empty price2, a promotion with times, one barcode twice
    // with different stores, and a backslash, which PostgreSQL's COPY text format would take as an
    // escape if it were passed through unescaped.
    WriteFile(dir.File("in.csv"), kExported);
    const CommandResult imported = Command({"import", dir.File("in.csv"), "--catalogue", Uri(database)});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.err.find("imported 4 products into " + Uri(database)), std::string::npos) << imported.err;
    const CommandResult exported = Command({"export", "--catalogue", Uri(database)});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // Equality holds only because kExported is already in export's own form: sorted by barcode,
    // the chain's row before the store's, prices with two decimals. A row added out of that order
    // would fail here though nothing was lost.
    EXPECT_EQ(exported.out, kExported);
    // The same as the catalogue file gives.
    ASSERT_EQ(Command({"import", dir.File("in.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    EXPECT_EQ(Command({"export", "--catalogue", dir.File("c.db")}).out, exported.out);

    // A store's server answers with its own row, the chain's with the chain's.
    {
        ServerProcess chain(Uri(database), {"--quiet"});
        ServerProcess store(Uri(database), {"--quiet", "--store", "loja7"});
        // Barcode 7891000315507 has two rows, 4.79 without a store and 4.49 for loja7, so the two
        // servers must differ. 7891000100103 has no loja7 row, so the store's server falls back to
        // the chain's 8.99. Pages write the price with a decimal comma.
        EXPECT_NE(Get(chain.Port(), "/barcode?param=7891000315507").body.find("4,79"), std::string::npos);
        EXPECT_NE(Get(store.Port(), "/barcode?param=7891000315507").body.find("4,49"), std::string::npos);
        EXPECT_NE(Get(store.Port(), "/barcode?param=7891000100103").body.find("8,99"), std::string::npos);
    }

    // --merge keeps the others; a replace leaves exactly the new file.
    WriteFile(dir.File("more.csv"), "barcode,description,price1\r\n0001,ARROZ NOVO,25.00\r\n9,NOVO,1.00\r\n");
    ASSERT_EQ(Command({"import", dir.File("more.csv"), "--merge", "--catalogue", Uri(database)}).exitCode, 0);
    // 0001 went from 24.90 to 25.00, hence 2500 cents, and 9 is new. The empty store sorts before
    // loja7, so 479 precedes 449. Barcodes sort as text, which puts 9 last.
    EXPECT_EQ(server->Sql("SELECT string_agg(barcode || '=' || price1_cents, ' ' ORDER BY barcode, store) FROM "
                          "prelume_product",
                          database),
              "0001=2500 7891000100103=899 7891000315507=479 7891000315507=449 9=100");
    ASSERT_EQ(Command({"import", dir.File("more.csv"), "--catalogue", Uri(database)}).exitCode, 0);
    EXPECT_EQ(server->Sql("SELECT string_agg(barcode, ' ' ORDER BY barcode) FROM prelume_product", database), "0001 9");
}

TEST(PostgresCommandsTest, SyncFromAnSqliteSourceFillsTheCatalogue) {
    const std::string database = NewDatabase();
    TempDir dir;
    sqlite3* shop = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("shop.db").c_str(), &shop), SQLITE_OK);
    // Prices are text, one with a decimal point and one with a comma; the export below must give
    // both with a point, so 2,50 comes out as 2.50.
    ASSERT_EQ(sqlite3_exec(shop,
                           "CREATE TABLE item (code TEXT, name TEXT, price TEXT);"
                           "INSERT INTO item VALUES ('101', 'UM', '1.00'), ('102', 'DOIS', '2,50')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(shop);
    // The shop's own column names mean nothing to sync; the aliases tie each one to a catalogue
    // column.
    WriteFile(dir.File("q.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM item");
    const CommandResult synced = Command({"sync", "--source", "sqlite://" + dir.File("shop.db"), "--query-file",
                                          dir.File("q.sql"), "--catalogue", Uri(database)});
    ASSERT_EQ(synced.exitCode, 0) << synced.err;
    // The query gives no labels, yet Varejo and Atacado appear: they are the defaults. The
    // remaining columns stay empty.
    EXPECT_EQ(Command({"export", "--catalogue", Uri(database)}).out,
              kHeader + "101,UM,Varejo,1.00,Atacado,,,,,,,\r\n102,DOIS,Varejo,2.50,Atacado,,,,,,,\r\n");
    // Joining the columns into one line also checks that the sync recorded a single load, as a
    // second row would add to the result.
    EXPECT_EQ(server->Sql("SELECT kind || ' ' || source || ' ' || rows FROM prelume_load", database),
              "sync sqlite://" + dir.File("shop.db") + " 2");
}

TEST(PostgresCommandsTest, KillNineOfAnImportLeavesTheOldOrTheNewCatalogueNeverAMix) {
    const std::string database = NewDatabase();
    TempDir dir;
    // Generation 1: 60,000 products at 1,00; generation 2: 59,999 at 2,00.
    for (int g = 1; g <= 2; ++g) {
        std::ofstream csv(dir.File(std::to_string(g) + ".csv"), std::ios::binary);
        csv << "barcode,description,price1\r\n";
        // The addition binds tighter than <<, so the sum is written as one barcode. Both
        // generations number from the same start, so generation 2 overwrites prices and drops only
        // the last product, 7890000059999. A half-done replace would show in the count or in the
        // prices.
        for (int i = 0; i < 60001 - g; ++i) csv << 7890000000000 + i << ",PRODUTO " << i << "," << g << ".00\r\n";
    }
    const auto args = [&](int g) {
        return std::vector<std::string>{"import", dir.File(std::to_string(g) + ".csv"), "--catalogue", Uri(database)};
    };
    const auto started = std::chrono::steady_clock::now();
    // Does two jobs: it puts generation 1 in place as the old catalogue, and its duration tells
    // the kill rounds how long an import takes, so the kills can fall within one.
    ASSERT_EQ(Command(args(1)).exitCode, 0);
    KillLoadsAtRandomPoints(5, std::chrono::steady_clock::now() - started, args,
                            [&] {
                                // A new object for each look, so the answer comes from the
                                // database as the killed import left it, not from anything an
                                // earlier object had loaded.
                                PostgresCatalogue catalogue(Uri(database), Uri(database), {});
                                return GenerationOf(catalogue);
                            },
                            {{1, {60000, 100}}, {2, {59999, 200}}});
}

// One command line that carries a password in its catalogue URI. The values are fixed before the
// server runs, so its port can only be a placeholder, filled in by the test body.
struct PasswordPlace {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores, as GoogleTest requires.
    std::string name;
    std::vector<std::string> args;  // CATALOGUE stands for the catalogue URI
    std::string uri;                // PORT and DB stand for the server's
};

class PostgresPasswordTest : public testing::TestWithParam<PasswordPlace> {};

TEST_P(PostgresPasswordTest, InTheCatalogueUriIsRefusedAndNotShown) {
    std::string uri = GetParam().uri;
    // Each URI must contain PORT: without it find gives npos and replace throws std::out_of_range.
    uri.replace(uri.find("PORT"), 4, std::to_string(server->Port()));
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (arg == "CATALOGUE") arg = uri;
    }
    const CommandResult result = Command(args);
    // 2 is a refusal of the arguments; a failed connection gives 1, as in the wrong-password case
    // below. No database x is created here, so the command has to refuse before it tries to
    // connect.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--catalogue holds a password"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("PRELUME_CATALOGUE_PASSWORD"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find(kPassword), std::string::npos) << result.out;
}

// The two places a PostgreSQL URI can hold a password, before the @ and as a query parameter, each
// paired with one of the two accepted schemes.
const std::string kInUri = std::string("postgresql://clerk:") + kPassword + "@127.0.0.1:PORT/x";
const std::string kInQuery = std::string("postgres://clerk@127.0.0.1:PORT/x?password=") + kPassword;

INSTANTIATE_TEST_SUITE_P(
    Places, PostgresPasswordTest,
    testing::Values(PasswordPlace{"serve", {"serve", "--listen", "127.0.0.1:0", "--catalogue", "CATALOGUE"}, kInUri},
                    PasswordPlace{"import", {"import", "/dev/null", "--catalogue", "CATALOGUE"}, kInUri},
                    PasswordPlace{"export", {"export", "--catalogue", "CATALOGUE"}, kInQuery},
                    PasswordPlace{
                        "sync",
                        {"sync", "--source", "sqlite:///x.db", "--query-file", "/dev/null", "--catalogue", "CATALOGUE"},
                        kInQuery},
                    PasswordPlace{"backup", {"backup", "/tmp/x.db", "--catalogue", "CATALOGUE"}, kInUri}),
    [](const auto& info) { return info.param.name; });

// The password from the environment or from the password file; a wrong one
// fails without being shown.
TEST(PostgresCommandsTest, ThePasswordComesFromTheEnvironmentOrThePasswordFile) {
    const std::string database = NewDatabase();
    const std::string uri = server->Uri("clerk", database);
    TempDir dir;
    WriteFile(dir.File("in.csv"), kExported);
    const std::vector<std::string> import{"import", dir.File("in.csv"), "--catalogue", uri};
    const CommandResult wrong = Command(import, {{"PRELUME_CATALOGUE_PASSWORD", "Wr0ng-Secret-77"}});
    // The URI itself is acceptable, so this fails at the connection with 1. The message may show
    // the URI whole because no password is in it.
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("cannot connect to the catalogue " + uri + ": "), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("password authentication failed"), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("Wr0ng-Secret-77"), std::string::npos) << wrong.err;

    const CommandResult right = Command(import, {{"PRELUME_CATALOGUE_PASSWORD", kPassword}});
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(right.err.find(kPassword), std::string::npos) << right.err;

    // The fields are host, port, database, user and password, with * for any port. The host must
    // match the one in the URI. libpq ignores the file if group or others can read it, hence the
    // mode set next.
    WriteFile(dir.File("pgpass"), "127.0.0.1:*:" + database + ":clerk:" + kPassword + "\n");
    ::chmod(dir.File("pgpass").c_str(), 0600);
    // The password variable is not passed this time, so the login can only come from the file. The
    // output also proves that the import above, run as clerk, stored everything.
    const CommandResult fromFile = Command({"export", "--catalogue", uri}, {{"PGPASSFILE", dir.File("pgpass")}});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, kExported);
}

TEST(PostgresCommandsTest, BackupOfADatabaseCatalogueSaysToUsePgDump) {
    const CommandResult result = Command({"backup", "/tmp/never-written.db", "--catalogue", Uri("postgres")});
    // The postgres database exists and accepts connections, so 2 comes from the command's own
    // refusal, not from a failed connection.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("pg_dump"), std::string::npos) << result.err;
}

TEST(PostgresCommandsTest, ServeFailsToStartWithoutItsDatabaseAndNamesIt) {
    const std::string uri = "postgresql://postgres@127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/shop";
    const CommandResult result = Command({"serve", "--listen", "127.0.0.1:0", "--catalogue", uri});
    // At startup a missing database ends the program; once serving, it stays up and waits for the
    // database to return, as the last case checks.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot connect to the catalogue " + uri + ": "), std::string::npos) << result.err;
}

TEST(PostgresCommandsTest, ServeOnANewDatabaseServesAnEmptyCatalogueNotTheDemo) {
    const std::string database = NewDatabase();
    ServerProcess serve(Uri(database), {"--quiet"});
    EXPECT_EQ(Get(serve.Port(), "/barcode?param=7891000100103").status, 404);
    // An empty catalogue is served but not reported as healthy.
    EXPECT_EQ(Get(serve.Port(), "/health").status, 503);
    // The query fails unless the table exists, so this also shows that serve created it in the new
    // database.
    EXPECT_EQ(server->Sql("SELECT count(*) FROM prelume_product", database), "0");
}

// Polls `target` until it answers `status` (and holds `text` when given), for at most 30 s.
bool AnswersWithin(int port, const std::string& target, int status, const std::string& text = "") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline is checked between requests only, so one slow request can run past it. Running
    // out gives false rather than a test failure, so callers must check the result.
    while (std::chrono::steady_clock::now() < deadline) {
        const HttpResponse response = Get(port, target);
        // With the default empty text, find returns 0 and the status alone decides.
        if (response.status == status && response.body.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Queries `code` as the terminal does until its display reads `text`, for at most 30 s.
bool TerminalShowsWithin(int port, const std::string& code, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole display must match, unlike AnswersWithin, which looks for a part of the body.
        if (TerminalShows(port, code) == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(PostgresCommandsTest, ServeTakesUpImportsAndGivesNoPriceAnswerWhileItsDatabaseIsAway) {
    const std::string database = NewDatabase();
    TempDir dir;
    WriteFile(dir.File("old.csv"), "barcode,description,price1\r\n101,ARROZ,1.00\r\n");
    WriteFile(dir.File("new.csv"), "barcode,description,price1\r\n101,ARROZ,2.00\r\n");
    WriteFile(dir.File("newer.csv"), "barcode,description,price1\r\n101,ARROZ,3.00\r\n");
    ASSERT_EQ(Command({"import", dir.File("old.csv"), "--catalogue", Uri(database)}).exitCode, 0);
    // Served as clerk, who may only read and whose logins can be stopped while postgres loads.
    ::setenv("PRELUME_CATALOGUE_PASSWORD", kPassword, 1);
    // The import ran as postgres, which therefore owns the tables; clerk owns the database but may
    // not read them until the GRANT below.
    const CommandResult refused =
        Command({"serve", "--listen", "127.0.0.1:0", "--catalogue", server->Uri("clerk", database)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(server->Uri("clerk", database) + ": permission denied for table prelume_schema\n"),
              std::string::npos)
        << refused.err;
    server->Sql("GRANT SELECT ON prelume_product, prelume_load, prelume_schema TO clerk", database);
    // Must start while the password variable is still set, since the process takes it from this
    // one's environment.
    ServerProcess serve(server->Uri("clerk", database), {"--quiet"});
    ::unsetenv("PRELUME_CATALOGUE_PASSWORD");
    ChildProcess* const log = &serve.Process();
    ASSERT_EQ(Get(serve.Port(), "/barcode?param=101").status, 200);
    EXPECT_NE(Get(serve.Port(), "/barcode?param=101").body.find("1,00"), std::string::npos);

    // An import committed while it serves is served.
    ASSERT_EQ(Command({"import", dir.File("new.csv"), "--catalogue", Uri(database)}).exitCode, 0);
    EXPECT_TRUE(AnswersWithin(serve.Port(), "/barcode?param=101", 200, "2,00"));

    // The database crashes: the terminal shows its error line, never the old
    // price nor "not found" (no page: the connection is closed unanswered);
    // /health answers 503. Back, the same prices at once.
    const std::string price2 = TerminalShows(serve.Port(), "101");
    EXPECT_NE(price2.find("R$ 2,00"), std::string::npos) << price2;
    server->Sql("CHECKPOINT");  // the test's server does not wait for its log: what committed must survive
    server->Crash();
    EXPECT_TRUE(TerminalShowsWithin(serve.Port(), "101", "Erro ao consultar!"));
    // Asked once, without polling: after the first error the old price must not come back while
    // the database is down.
    EXPECT_EQ(TerminalShows(serve.Port(), "101"), "Erro ao consultar!");
    EXPECT_EQ(TerminalShows(serve.Port(), "999"), "Erro ao consultar!");  // not "não foi encontrado"
    EXPECT_EQ(Get(serve.Port(), "/barcode?param=101").status, 0);
    EXPECT_EQ(Get(serve.Port(), "/health").status, 503);
    EXPECT_TRUE(log->Running());
    server->Start();
    EXPECT_TRUE(TerminalShowsWithin(serve.Port(), "101", price2));
    EXPECT_EQ(TerminalShows(serve.Port(), "999"), "O produto 999 não foi encontrado!");
    EXPECT_EQ(Get(serve.Port(), "/health").status, 200);
    const std::string metrics = Get(serve.Port(), "/metrics").body;
    // The leading newline ties the match to the start of a sample line. How many requests went
    // unanswered depends on the polling, so the test asks only that the counter is there and is
    // not 0.
    EXPECT_NE(metrics.find("\nprelume_price_requests_unanswered_total "), std::string::npos) << metrics;
    EXPECT_EQ(metrics.find("\nprelume_price_requests_unanswered_total 0\n"), std::string::npos) << metrics;

    // Cut off while a load commits: it comes back with the new prices.
    server->Sql("ALTER ROLE clerk NOLOGIN");
    // NOLOGIN stops new logins but leaves open sessions alone, so they are ended here. It has to
    // come first, or serve could connect again at once.
    server->Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'clerk'");
    EXPECT_TRUE(TerminalShowsWithin(serve.Port(), "101", "Erro ao consultar!"));
    // Runs as postgres, whom the lock does not touch. Serve has no connection at this moment, so
    // it must find the new load by itself once it is back.
    ASSERT_EQ(Command({"import", dir.File("newer.csv"), "--catalogue", Uri(database)}).exitCode, 0);
    server->Sql("ALTER ROLE clerk LOGIN");
    EXPECT_TRUE(AnswersWithin(serve.Port(), "/barcode?param=101", 200, "3,00"));
    EXPECT_TRUE(log->Running());

    // One warning for each time it went away, not one for each poll.
    const std::string err = log->ErrorText();
    // Two outages, the crash and the stopped logins, each lasting over many polls. The wait for
    // 3,00 above ensures the second return has happened before the log is read.
    EXPECT_EQ(Occurrences(err, "cannot reach the catalogue"), 2u) << err;
    EXPECT_EQ(Occurrences(err, "the catalogue answers again"), 2u) << err;
    EXPECT_EQ(err.find(kPassword), std::string::npos);
}

}  // namespace
