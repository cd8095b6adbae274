// The catalogue file itself: made whole or not at all, never removed under
// another process, read anew when it is replaced under a running server, and
// a file that cannot be read is reported with the real reason.
#include "lookup/page_reader.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using prelume::server::LoadRecord;
using prelume::server::NetQuantity;
using prelume::server::NetUnit;
using prelume::server::Product;
using prelume::server::Promotion;
using prelume::server::SqliteCatalogue;
using namespace prelume::test;
using namespace std::chrono_literals;

const std::string kHeader = "barcode,description,label1,price1,label2,price2";

// A CSV file of `rows` products, with a bad price on its last row when `badEnd`.
void WriteBigCsv(const std::string& path, int rows, bool badEnd) {
    std::ofstream csv(path, std::ios::binary);
    csv << kHeader << "\r\n";
    for (int i = 0; i < rows; ++i) csv << "78" << 10000000000 + i << ",PRODUTO " << i << ",Varejo,1.00,Atacado,\r\n";
    if (badEnd) csv << "1,RUIM,Varejo,x,Atacado,\r\n";
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

long long SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs SQL on a file with SQLite itself, as a hand edit would.
void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST(CatalogueFileTest, FirstImportKilledHalfwayLeavesNoCatalogueAndTheNextOneWorks) {
    TempDir dir;
    WriteBigCsv(dir.File("big.csv"), 200000, false);
    {
        ChildProcess import(PRELUME_SERVER_BIN, {"import", dir.File("big.csv"), "--catalogue", dir.File("c.db")});
        ASSERT_TRUE(import.WaitForError("importing: ")) << import.ErrorText();
        import.Signal(SIGKILL);
        EXPECT_EQ(import.Wait(), -1);
    }
    EXPECT_FALSE(Exists(dir.File("c.db")));  // serve would otherwise take a half-made file for a catalogue

    WriteFile(dir.File("small.csv"), Lines({kHeader, "5,NOVO,V,1.00,A,"}));
    const auto result = RunServerCommand({"import", dir.File("small.csv"), "--catalogue", dir.File("c.db")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), (std::vector<Product>{{"5", "NOVO", "V", 100, "A", std::nullopt}}));
    EXPECT_EQ(::access(dir.File("c.db").c_str(), R_OK), 0);
}

TEST(CatalogueFileTest, FailedFirstImportKeepsTheCatalogueAnotherImportWroteMeanwhile) {
    TempDir dir;
    WriteBigCsv(dir.File("bad.csv"), 300000, true);
    WriteFile(dir.File("good.csv"), Lines({kHeader, "5,NOVO,V,1.00,A,"}));
    ChildProcess failing(PRELUME_SERVER_BIN, {"import", dir.File("bad.csv"), "--catalogue", dir.File("c.db")});
    ASSERT_TRUE(failing.WaitForError("importing: ")) << failing.ErrorText();
    const auto good = RunServerCommand({"import", dir.File("good.csv"), "--catalogue", dir.File("c.db")});
    ASSERT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(failing.Wait(60s), 1) << failing.ErrorText();
    EXPECT_NE(failing.ErrorText().find("line 300002, column price1"), std::string::npos) << failing.ErrorText();
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), (std::vector<Product>{{"5", "NOVO", "V", 100, "A", std::nullopt}}));
}

struct UnreadableCase {
    std::string name;
    std::string content;  // of the catalogue file; see the test for "<dir>" and "<truncated>"
    std::string message;  // after "prelume-server: ", FILE standing for the catalogue's path
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableCatalogueTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableCatalogueTest, IsReportedWithItsRealReasonAndLeftAsItWas) {
    TempDir dir;
    const std::string path = dir.File("c.db");
    if (GetParam().content == "<dir>") {
        std::filesystem::create_directory(path);
    } else if (GetParam().content == "<truncated>") {
        WriteCatalogue(path, {{"1", "A", "V", 100, "W", std::nullopt}});
        std::filesystem::resize_file(path, 100);
    } else {
        WriteFile(path, GetParam().content);
    }
    const auto before = SizeOf(path);
    for (const std::string command : {"serve", "export", "import"}) {
        std::vector<std::string> args = {command, "--catalogue", path};
        if (command == "import") {
            WriteFile(dir.File("in.csv"), Lines({kHeader, "5,NOVO,V,1.00,A,"}));
            args.push_back(dir.File("in.csv"));
        }
        if (command == "serve") args.insert(args.end(), {"--listen", "127.0.0.1:0"});
        std::string message = GetParam().message;
        message.replace(message.find("FILE"), 4, path);
        const std::string expected = "prelume-server: " + message + "\n";
        ChildProcess run(PRELUME_SERVER_BIN, args);  // a serve that took the file would not end by itself
        run.WaitForError(expected);
        EXPECT_EQ(run.Wait(10s), 1) << command;
        EXPECT_EQ(run.ErrorText(), expected) << command;
    }
    EXPECT_EQ(SizeOf(path), before);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableCatalogueTest,
                         testing::Values(UnreadableCase{"EmptyFile", "",
                                                        "FILE is an empty file (0 bytes), not a Prelume catalogue"},
                                         UnreadableCase{"Text", "these are not prices\n",
                                                        "FILE is not a Prelume catalogue (not an SQLite database)"},
                                         UnreadableCase{"Truncated", "<truncated>",
                                                        "cannot read catalogue FILE: database disk image is malformed"},
                                         UnreadableCase{"Directory", "<dir>", "FILE is a directory, not a catalogue"}),
                         [](const auto& info) { return info.param.name; });

// Each committed load leaves its record beside the products; a failed one
// leaves the record of the last that committed.
TEST(CatalogueFileTest, LastLoadIsRecordedWithTheLoadItDescribes) {
    TempDir dir;
    const std::string path = dir.File("c.db");
    const auto lastLoad = [&] {
        SqliteCatalogue catalogue(path, SqliteCatalogue::Open::kCreateIfMissing);
        return catalogue.LastLoad();
    };
    EXPECT_EQ(lastLoad(), std::nullopt);

    const std::string csv = dir.File("prices.csv");
    WriteBigCsv(csv, 3, false);
    const auto before = std::chrono::system_clock::now();
    ASSERT_EQ(RunServerCommand({"import", csv, "--catalogue", path}).exitCode, 0);
    const auto after = std::chrono::system_clock::now();
    const auto record = lastLoad();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, "import");
    EXPECT_EQ(record->origin, csv);
    EXPECT_EQ(record->rows, 3u);
    EXPECT_GE(record->durationMs, 0);
    const auto seconds = [](auto t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    EXPECT_GE(record->finishedAt, seconds(before));
    EXPECT_LE(record->finishedAt, seconds(after));

    WriteBigCsv(csv, 2, true);
    ASSERT_EQ(RunServerCommand({"import", csv, "--catalogue", path}).exitCode, 1);
    EXPECT_EQ(lastLoad(), record);
}

// An older catalogue, written by hand as that version's server wrote it, is
// brought to the current version (6) when it is opened, or refused with the
// reason. A new version is one more row.
struct MigrationCase {
    std::string name;
    std::string sql;      // makes the old catalogue
    std::string refusal;  // when not empty: all that `export` says, FILE standing for the path
    // When it is brought up to date:
    std::vector<Product> products{};                   // read back
    std::optional<LoadRecord> lastLoad{};              // its last load, kept
    std::vector<std::pair<std::string, int>> edits{};  // hand edits made then, each with SQLite's answer
    std::vector<Product> found{};                      // Find(barcode, store) of each after the edits
};

void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }

const std::string kVersionThreeTables =
    "PRAGMA journal_mode=WAL; CREATE TABLE product (barcode TEXT PRIMARY KEY NOT NULL, description TEXT NOT NULL, "
    "label1 TEXT NOT NULL, price1_cents INTEGER NOT NULL CHECK (price1_cents >= 0), label2 TEXT NOT NULL, "
    "price2_cents INTEGER CHECK (price2_cents >= 0)) WITHOUT ROWID; CREATE TABLE last_load (one INTEGER PRIMARY KEY "
    "CHECK (one = 1), kind TEXT NOT NULL, source TEXT NOT NULL, finished_at INTEGER NOT NULL, rows INTEGER NOT NULL, "
    "duration_ms INTEGER NOT NULL); ";

class CatalogueMigrationTest : public testing::TestWithParam<MigrationCase> {};

TEST_P(CatalogueMigrationTest, IsBroughtToTheCurrentVersionOrRefused) {
    const MigrationCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("c.db");
    RunSql(path, c.sql);
    if (!c.refusal.empty()) {
        const auto result = RunServerCommand({"export", "--catalogue", path});
        std::string message = c.refusal;
        for (auto at = message.find("FILE"); at != std::string::npos; at = message.find("FILE", at + path.size())) {
            message.replace(at, 4, path);
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "prelume-server: " + message + "\n");
        return;
    }
    EXPECT_EQ(ReadCatalogue(path), c.products);
    {
        SqliteCatalogue catalogue(path, SqliteCatalogue::Open::kExisting);
        EXPECT_EQ(catalogue.LastLoad(), c.lastLoad);
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), 6);
    sqlite3_finalize(version);
    for (const auto& [sql, answer] : c.edits) {
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), answer) << sql;
    }
    sqlite3_close(db);
    SqliteCatalogue catalogue(path, SqliteCatalogue::Open::kExisting);
    for (const Product& p : c.found) EXPECT_EQ(catalogue.Find(p.barcode, p.store), p);

    // and a load goes in, with its record
    WriteFile(dir.File("in.csv"), Lines({kHeader, "5,NOVO,V,1.00,A,"}));
    const auto import = RunServerCommand({"import", dir.File("in.csv"), "--catalogue", path});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    EXPECT_EQ(ReadCatalogue(path), (std::vector<Product>{{"5", "NOVO", "V", 100, "A", std::nullopt}}));
    ASSERT_TRUE(catalogue.LastLoad());
    EXPECT_EQ(catalogue.LastLoad()->origin, dir.File("in.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CatalogueMigrationTest,
    testing::Values(
        // Version 1 had no checks on prices: they come with the migration, and
        // a hand edit can no longer store a price that a page would show as "0,0+".
        MigrationCase{
            "One",
            "PRAGMA journal_mode=WAL; CREATE TABLE product (barcode TEXT PRIMARY KEY NOT NULL, description TEXT NOT "
            "NULL, label1 TEXT NOT NULL, price1_cents INTEGER NOT NULL, label2 TEXT NOT NULL, price2_cents INTEGER) "
            "WITHOUT ROWID; INSERT INTO product VALUES ('1', 'A', 'V', 100, 'W', NULL); "
            "PRAGMA application_id=1347570765; PRAGMA user_version=1;",
            "",
            {{"1", "A", "V", 100, "W", std::nullopt}},
            std::nullopt,
            {{"UPDATE product SET price1_cents = -5", SQLITE_CONSTRAINT},
             {"UPDATE product SET price2_cents = -1", SQLITE_CONSTRAINT}},
            {{"1", "A", "V", 100, "W", std::nullopt}}},
        MigrationCase{"OneWithANegativePrice",
                      "CREATE TABLE product (barcode TEXT PRIMARY KEY NOT NULL, description TEXT NOT NULL, label1 "
                      "TEXT NOT NULL, price1_cents INTEGER NOT NULL, label2 TEXT NOT NULL, price2_cents INTEGER) "
                      "WITHOUT ROWID; INSERT INTO product VALUES ('1', 'A', 'V', -5, 'W', NULL); "
                      "PRAGMA application_id=1347570765; PRAGMA user_version=1;",
                      "cannot bring FILE to the current catalogue version: catalogue (FILE): CHECK constraint failed: "
                      "price1_cents >= 0 (a price below zero?)"},
        // Version 2 had no record of the last load: it reads as never loaded.
        MigrationCase{
            "Two",
            "PRAGMA journal_mode=WAL; CREATE TABLE product (barcode TEXT PRIMARY KEY NOT NULL, description TEXT NOT "
            "NULL, label1 TEXT NOT NULL, price1_cents INTEGER NOT NULL CHECK (price1_cents >= 0), label2 TEXT NOT "
            "NULL, price2_cents INTEGER CHECK (price2_cents >= 0)) WITHOUT ROWID; INSERT INTO product VALUES ('1', "
            "'A', 'V', 100, 'W', NULL); PRAGMA application_id=1347570765; PRAGMA user_version=2;",
            "",
            {{"1", "A", "V", 100, "W", std::nullopt}},
            std::nullopt,
            {},
            {{"1", "A", "V", 100, "W", std::nullopt}}},
        // Version 3 keeps its products and its last load, and takes the
        // columns of version 4 with their checks: a hand edit cannot store
        // what a page could not show.
        MigrationCase{
            "Three",
            kVersionThreeTables +
                "INSERT INTO product VALUES ('1', 'A', 'V', 100, 'W', NULL), ('2', 'B', 'V', 200, 'W', 150); INSERT "
                "INTO last_load VALUES (1, 'import', 'old.csv', 1700000000, 2, 5); PRAGMA "
                "application_id=1347570765; PRAGMA user_version=3;",
            "",
            {{"1", "A", "V", 100, "W", std::nullopt}, {"2", "B", "V", 200, "W", 150}},
            LoadRecord{"import", "old.csv", 1700000000, 2, 5},
            {{"UPDATE product SET net_quantity_milli = 500, net_unit = 'lb' WHERE barcode = '1'", SQLITE_CONSTRAINT},
             {"UPDATE product SET net_quantity_milli = 500 WHERE barcode = '1'", SQLITE_CONSTRAINT},
             {"UPDATE product SET promo_price_cents = 50, promo_start_minute = 10, promo_end_minute = 10",
              SQLITE_CONSTRAINT},
             {"UPDATE product SET net_quantity_milli = 500, net_unit = 'g' WHERE barcode = '1'", SQLITE_OK}},
            {{"1", "A", "V", 100, "W", std::nullopt, NetQuantity{500, NetUnit::kGram}},
             {"2", "B", "V", 200, "W", 150}}},
        // Version 4 held one row per barcode: each becomes the chain's row,
        // with its last load; a barcode takes a row of its own for each store
        // and still one only for the chain.
        MigrationCase{
            "Four",
            "PRAGMA journal_mode=WAL; CREATE TABLE product (barcode TEXT PRIMARY KEY NOT NULL, description TEXT NOT "
            "NULL, label1 TEXT NOT NULL, price1_cents INTEGER NOT NULL CHECK (price1_cents >= 0), label2 TEXT NOT "
            "NULL, price2_cents INTEGER CHECK (price2_cents >= 0), net_quantity_milli INTEGER CHECK "
            "(net_quantity_milli > 0), net_unit TEXT CHECK (net_unit IN ('g', 'kg', 'ml', 'l', 'un')), "
            "promo_price_cents INTEGER CHECK (promo_price_cents >= 0), promo_start_minute INTEGER, promo_end_minute "
            "INTEGER) WITHOUT ROWID; CREATE TABLE last_load (one INTEGER PRIMARY KEY CHECK (one = 1), kind TEXT NOT "
            "NULL, source TEXT NOT NULL, finished_at INTEGER NOT NULL, rows INTEGER NOT NULL, duration_ms INTEGER "
            "NOT NULL); INSERT INTO product VALUES ('1', 'A', 'V', 100, 'W', NULL, 500000, 'g', NULL, NULL, NULL), "
            "('2', 'B', 'V', 200, 'W', 150, NULL, NULL, 180, 10, 20); INSERT INTO last_load VALUES (1, 'sync', "
            "'postgresql://erp/shop', 1700000000, 2, 7); PRAGMA application_id=1347570765; PRAGMA user_version=4;",
            "",
            {{"1", "A", "V", 100, "W", std::nullopt, NetQuantity{500000, NetUnit::kGram}},
             {"2", "B", "V", 200, "W", 150, std::nullopt, Promotion{180, 10, 20}}},
            LoadRecord{"sync", "postgresql://erp/shop", 1700000000, 2, 7},
            {{"INSERT INTO product (barcode, store, description, label1, price1_cents, label2) VALUES ('1', "
              "'loja-1', 'A', 'V', 90, 'W')",
              SQLITE_OK},
             {"INSERT INTO product (barcode, description, label1, price1_cents, label2) VALUES ('1', 'A', 'V', 80, "
              "'W')",
              SQLITE_CONSTRAINT}},  // the chain's row of '1' is there
            {{"1", "A", "V", 90, "W", std::nullopt, std::nullopt, std::nullopt, "loja-1"},
             {"1", "A", "V", 100, "W", std::nullopt, NetQuantity{500000, NetUnit::kGram}}}},
        // Version 5 kept no generations: every row is of generation 0, with
        // its store and its last load, and the tables of removals and of
        // where the catalogue stands come with the migration.
        MigrationCase{
            "Five",
            "PRAGMA journal_mode=WAL; CREATE TABLE product (barcode TEXT NOT NULL, store TEXT NOT NULL DEFAULT '', "
            "description TEXT NOT NULL, label1 TEXT NOT NULL, price1_cents INTEGER NOT NULL CHECK (price1_cents >= "
            "0), label2 TEXT NOT NULL, price2_cents INTEGER CHECK (price2_cents >= 0), net_quantity_milli INTEGER "
            "CHECK (net_quantity_milli > 0), net_unit TEXT CHECK (net_unit IN ('g', 'kg', 'ml', 'l', 'un')), "
            "promo_price_cents INTEGER CHECK (promo_price_cents >= 0), promo_start_minute INTEGER, promo_end_minute "
            "INTEGER, CHECK ((net_quantity_milli IS NULL) = (net_unit IS NULL)), CHECK ((promo_price_cents IS NULL) "
            "= (promo_start_minute IS NULL) AND (promo_price_cents IS NULL) = (promo_end_minute IS NULL)), CHECK "
            "(promo_end_minute > promo_start_minute), PRIMARY KEY (barcode, store)) WITHOUT ROWID; CREATE TABLE "
            "last_load (one INTEGER PRIMARY KEY CHECK (one = 1), kind TEXT NOT NULL, source TEXT NOT NULL, "
            "finished_at INTEGER NOT NULL, rows INTEGER NOT NULL, duration_ms INTEGER NOT NULL); INSERT INTO product "
            "VALUES ('1', '', 'A', 'V', 100, 'W', NULL, NULL, NULL, NULL, NULL, NULL), ('1', 'loja-1', 'A', 'V', 90, "
            "'W', NULL, NULL, NULL, NULL, NULL, NULL); INSERT INTO last_load VALUES (1, 'import', 'rede.csv', "
            "1700000000, 2, 9); PRAGMA application_id=1347570765; PRAGMA user_version=5;",
            "",
            {{"1", "A", "V", 100, "W", std::nullopt},
             {"1", "A", "V", 90, "W", std::nullopt, std::nullopt, std::nullopt, "loja-1"}},
            LoadRecord{"import", "rede.csv", 1700000000, 2, 9},
            {{"SELECT count(*) FROM product WHERE generation = 0", SQLITE_OK},
             {"SELECT made, generation, kept_after FROM catalogue_state WHERE generation = 0", SQLITE_OK},
             {"INSERT INTO removed VALUES ('2', '', 1)", SQLITE_OK},
             {"UPDATE product SET generation = NULL", SQLITE_CONSTRAINT}},
            {{"1", "A", "V", 90, "W", std::nullopt, std::nullopt, std::nullopt, "loja-1"}}},
        // A catalogue from a newer server than this one is left alone.
        MigrationCase{"Seven", kVersionThreeTables + "PRAGMA application_id=1347570765; PRAGMA user_version=7;",
                      "FILE is a catalogue of an unknown version (7)"}),
    [](const auto& info) { return info.param.name; });

TEST(CatalogueFileTest, RunningServerReadsACatalogueMadeAnewAtItsPath) {
    TempDir dir;
    const std::string path = dir.File("c.db");
    WriteCatalogue(path, {{"1", "ANTIGO", "V", 100, "W", std::nullopt}});
    ServerProcess server(path, {"--quiet"});
    ASSERT_EQ(Get(server.Port(), "/barcode?param=1").status, 200);

    WriteCatalogue(dir.File("other.db"), {{"1", "NOVO", "V", 200, "W", std::nullopt}});
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    std::filesystem::rename(dir.File("other.db"), path);

    std::string description;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        description =
            prelume::ExtrairCampo(prelume::RemoverTags(Get(server.Port(), "/barcode?param=1").body), "Descricao:");
        if (description == "NOVO") break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(description, "NOVO");
}

}  // namespace

namespace {

std::string DescriptionOf(int port, const std::string& code) {
    return prelume::ExtrairCampo(prelume::RemoverTags(Get(port, "/barcode?param=" + code).body), "Descricao:");
}

// A file that is no catalogue put at the path of a served one: the server
// says so once and goes on answering with the prices it had; a catalogue put
// back is served again.
TEST(CatalogueFileTest, RunningServerKeepsItsPricesWhenTheCatalogueBecomesUnreadable) {
    TempDir dir;
    const std::string path = dir.File("c.db");
    WriteCatalogue(path, {{"1", "ANTIGO", "V", 100, "W", std::nullopt}});
    ServerProcess server(path, {"--quiet"});
    ASSERT_EQ(DescriptionOf(server.Port(), "1"), "ANTIGO");

    WriteFile(dir.File("junk"), std::string(8192, 'x'));
    std::filesystem::rename(dir.File("junk"), path);
    ASSERT_TRUE(server.Process().WaitForError("cannot read the catalogue again")) << server.Process().ErrorText();
    EXPECT_EQ(DescriptionOf(server.Port(), "1"), "ANTIGO");
    std::this_thread::sleep_for(1s);  // several polls: still one warning
    const std::string log = server.Process().ErrorText();
    EXPECT_EQ(log.find("cannot read the catalogue again"), log.rfind("cannot read the catalogue again")) << log;

    WriteCatalogue(dir.File("good.db"), {{"1", "NOVO", "V", 200, "W", std::nullopt}});
    std::filesystem::rename(dir.File("good.db"), path);
    std::string description;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        description = DescriptionOf(server.Port(), "1");
        if (description == "NOVO") break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(description, "NOVO");
}

}  // namespace

namespace {

// The packaged set-up: the catalogue's folder belongs to the service's user
// (here nobody), and root runs a command in it.
class CatalogueOwnerTest : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run commands as root and as another user";
        ::chmod(dir_.Path().c_str(), 0755);
        std::filesystem::create_directory(folder_);
        ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
        ::chmod(folder_.c_str(), 0750);
        WriteFile(dir_.File("p.csv"), kHeader + "\n7890000000001,ARROZ,Varejo,24.90,,\n");
        ::chmod(dir_.File("p.csv").c_str(), 0644);
    }
    CommandResult AsNobody(std::vector<std::string> args) {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", PRELUME_SERVER_BIN});
        return RunProgram("setpriv", args);
    }
    TempDir dir_;
    const std::string folder_ = dir_.File("state");
    const std::string catalogue_ = folder_ + "/catalogue.db";
};

TEST_F(CatalogueOwnerTest, ACatalogueRootMakesIsTheFoldersOwners) {
    const auto made = RunServerCommand({"import", dir_.File("p.csv"), "--catalogue", catalogue_});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << entry.path();
        EXPECT_EQ(st.st_gid, 65534u) << entry.path();
    }
    const auto loaded = AsNobody({"import", dir_.File("p.csv"), "--catalogue", catalogue_});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
}

TEST_F(CatalogueOwnerTest, ACatalogueTheUserCannotWriteIsReportedWithItsOwnerAndTheFix) {
    // Made by root elsewhere and moved in, as one made before root's catalogues were given away.
    ASSERT_EQ(RunServerCommand({"import", dir_.File("p.csv"), "--catalogue", dir_.File("root.db")}).exitCode, 0);
    std::filesystem::copy_file(dir_.File("root.db"), catalogue_);
    const auto refused = AsNobody({"import", dir_.File("p.csv"), "--catalogue", catalogue_});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("attempt to write a readonly database; " + catalogue_ +
                               " belongs to root:root and user nobody may not write it (Permission denied): "
                               "chown nobody:nogroup " +
                               catalogue_),
              std::string::npos)
        << refused.err;
}

}  // namespace
