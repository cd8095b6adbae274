#include "tests/server/sources/sync_cases.h"

#include "server/catalogue/sqlite_catalogue.h"
#include "tests/server/sources/sync_support.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/child_process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace prelume::test {

// The programs of file kinds have no server row.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SyncServerTest);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SyncLogTest);

std::vector<KindCase<PriceType>> PriceCases(const std::vector<const SourceKind*>& kinds) {
    std::vector<KindCase<PriceType>> out;
    for (const SourceKind* kind : kinds) {
        for (const PriceType& type : kind->PriceTypes()) out.push_back({kind, type});
    }
    return out;
}

namespace {

const BadRow kBadRows[] = {
    {"subcent", "('7890000000002', 'X', '24.905')",
     "row 2 (barcode '7890000000002'), column price1: '24.905' has a fraction of a cent"},
    {"nullprice", "('7890000000002', 'X', NULL)",
     "row 2 (barcode '7890000000002'), column price1: NULL, where a value is required"},
    {"nulldescription", "('7890000000002', NULL, '2')", "row 2 (barcode '7890000000002'), column description: NULL"},
    {"nullbarcode", "(NULL, 'X', '2')", "row 2, column barcode: NULL"},
    {"negative", "('7890000000002', 'X', '-2.000')", "row 2 (barcode '7890000000002'), column price1: '-2.000'"},
    {"twice", "('7890000000001', 'X', '2')",
     "row 2 (barcode '7890000000001'), column barcode: '7890000000001' appears on an earlier row too (row 1)"},
};

const char* const kHeader =
    "barcode,description,label1,price1,label2,price2,net_quantity,net_unit,promo_price,promo_start,promo_end,"
    "store\r\n";

// Syncs `query` from the kind's shop into dir's c.db, with `more` arguments.
CommandResult Sync(const SourceKind& kind, const TempDir& dir, const std::string& query,
                   const std::vector<std::string>& more = {}) {
    WriteFile(dir.File("query.sql"), query);
    std::vector<std::string> args{"--source",    kind.Source(dir), "--query-file", dir.File("query.sql"),
                                  "--catalogue", dir.File("c.db")};
    args.insert(args.end(), more.begin(), more.end());
    return RunSync(args);
}

// A catalogue of one old product in dir's c.db: as exported.
std::string OldCatalogue(const TempDir& dir) {
    WriteFile(dir.File("old.csv"), "barcode,description,price1\n9,OLD,9.99\n");
    EXPECT_EQ(RunServerCommand({"import", dir.File("old.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    const std::string before = Exported(dir.File("c.db"));
    EXPECT_EQ(before, std::string(kHeader) + "9,OLD,Varejo,9.99,Atacado,,,,,,,\r\n");
    return before;
}

}  // namespace

namespace {

// (barcode, store, price1 in cents) of every row of a catalogue.
using Held = std::vector<std::tuple<std::string, std::string, std::int64_t>>;

Held HeldIn(const std::string& catalogue) {
    Held held;
    try {
        for (const auto& p : ReadCatalogue(catalogue)) held.emplace_back(p.barcode, p.store, p.price1Cents);
    } catch (const std::exception&) {
        // not made yet
    }
    return held;
}

// Waits, bounded, for the catalogue to hold `expected` (not a timed assertion).
bool Holds(const std::string& catalogue, const Held& expected) {
    for (int i = 0; i < 600; ++i) {
        if (HeldIn(catalogue) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A change in the shop's database, and what the catalogue holds after it.
struct FollowStep {
    std::string name;
    std::string sql;
    Held held;
};

}  // namespace

namespace {

// Runs `sql` in the shop as its own program would: waiting for a sync's read
// of a SQLite file to let go of it.
void ExecuteAsTheShop(const SourceKind& kind, const TempDir& dir, const std::string& sql) {
    for (int attempt = 1;; ++attempt) {
        try {
            kind.Execute(dir, sql);
            return;
        } catch (const std::exception& e) {
            if (attempt == 100 || std::string(e.what()).find("locked") == std::string::npos) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// The arguments of a sync of dir's query.sql into dir's c.db.
std::vector<std::string> SyncArgs(const SourceKind& kind, const TempDir& dir, const std::vector<std::string>& more) {
    std::vector<std::string> args{
        "sync", "--source", kind.Source(dir), "--query-file", dir.File("query.sql"), "--catalogue", dir.File("c.db")};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The rows of the shop's change log, read by a sync of their own.
std::size_t LogRows(const SourceKind& kind, const TempDir& dir) {
    WriteFile(dir.File("log.sql"), "SELECT barcode, 'LOG' AS description, 1 AS price1 FROM prelume_change");
    const CommandResult result = RunSync({"--source", kind.Source(dir), "--query-file", dir.File("log.sql"),
                                          "--catalogue", dir.File("log.db"), "--allow-empty"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return ReadCatalogue(dir.File("log.db")).size();
}

// sync --follow carries each kind of change to the catalogue: a price, and
// every form of deletion: a hard DELETE, a row the query no longer returns
// because a flag changed, a changed barcode, a store's own row removed so that
// the chain's row shows again. By full diffs, or through the change log that
// --setup-source makes (`withLog`), which is empty again once all is applied.
void FollowCarriesChangesAndEveryFormOfDeletion(const SourceKind& kind, bool withLog) {
    const std::string text = kind.TextType();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS prelume_change; DROP TABLE IF EXISTS follow; CREATE TABLE follow (code " +
                          text + ", name " + text + ", price " + kind.ExactType() + ", active INTEGER, store " + text +
                          "); INSERT INTO follow VALUES ('1', 'ARROZ', '1.00', 1, ''), ('2', 'CAFE', '2.00', 1, ''), "
                          "('3', 'FEIJAO', '3.00', 1, ''), ('4', 'OLEO', '4.00', 1, ''), ('4', 'OLEO', '3.50', 1, "
                          "'loja-1');");
    WriteFile(dir.File("query.sql"),
              "SELECT code AS barcode, name AS description, price AS price1, store FROM follow WHERE active = 1");
    if (withLog) {
        const CommandResult setUp =
            RunProgram(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--setup-source", "--watch", "follow.code"}));
        ASSERT_EQ(setUp.exitCode, 0) << setUp.err;
    }
    const std::string catalogue = dir.File("c.db");
    ChildProcess follow(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--follow", "--every", withLog ? "100" : "1"}));
    ASSERT_TRUE(
        Holds(catalogue, {{"1", "", 100}, {"2", "", 200}, {"3", "", 300}, {"4", "", 400}, {"4", "loja-1", 350}}))
        << follow.ErrorText();
    if (withLog) {
        // Every change below reaches the catalogue through the log: a full diff comes only every 100 s.
        EXPECT_TRUE(follow.WaitForError("reading the change log prelume_change")) << follow.ErrorText();
    }
    const FollowStep steps[] = {
        {"a price",
         "UPDATE follow SET price = '1.10' WHERE code = '1'",
         {{"1", "", 110}, {"2", "", 200}, {"3", "", 300}, {"4", "", 400}, {"4", "loja-1", 350}}},
        {"a hard delete",
         "DELETE FROM follow WHERE code = '2'",
         {{"1", "", 110}, {"3", "", 300}, {"4", "", 400}, {"4", "loja-1", 350}}},
        {"a flag",
         "UPDATE follow SET active = 0 WHERE code = '3'",
         {{"1", "", 110}, {"4", "", 400}, {"4", "loja-1", 350}}},
        {"a changed barcode",
         "UPDATE follow SET code = '5' WHERE code = '1'",
         {{"4", "", 400}, {"4", "loja-1", 350}, {"5", "", 110}}},
        {"a store's own row", "DELETE FROM follow WHERE store = 'loja-1'", {{"4", "", 400}, {"5", "", 110}}},
        {"a new product",
         "INSERT INTO follow VALUES ('6', 'SAL', '0.99', 1, '')",
         {{"4", "", 400}, {"5", "", 110}, {"6", "", 99}}},
    };
    for (const FollowStep& step : steps) {
        ExecuteAsTheShop(kind, dir, step.sql);
        EXPECT_TRUE(Holds(catalogue, step.held)) << step.name << "\n" << follow.ErrorText();
    }
    EXPECT_TRUE(follow.Running()) << follow.ErrorText();
    if (withLog) {
        // The log is trimmed once applied (bounded wait: the trim follows the catalogue's commit).
        bool trimmed = false;
        for (int i = 0; i < 100 && !trimmed; ++i) {
            trimmed = LogRows(kind, dir) == 0;
            if (!trimmed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(trimmed);
        EXPECT_EQ(follow.ErrorText().find("a full diff every"), std::string::npos) << follow.ErrorText();
    }
}

}  // namespace

TEST_P(SyncSourceTest, FollowCarriesChangesAndEveryFormOfDeletion) {
    FollowCarriesChangesAndEveryFormOfDeletion(*GetParam(), false);
}

TEST_P(SyncLogTest, FollowThroughTheLogCarriesChangesAndEveryFormOfDeletion) {
    FollowCarriesChangesAndEveryFormOfDeletion(*GetParam(), true);
}

// The set-up says what it makes, and run again what it keeps and replaces;
// a table dropped from --watch loses its triggers; the removal drops all of
// it, and then finds nothing to remove.
TEST_P(SyncLogTest, SetUpAndRemovalSayWhatTheyDoAndMayBeRunAgain) {
    const SourceKind& kind = *GetParam();
    const std::string text = kind.TextType();
    TempDir dir;
    kind.Execute(dir,
                 "DROP TABLE IF EXISTS prelume_change; DROP TABLE IF EXISTS item; DROP TABLE IF EXISTS "
                 "item_store; CREATE TABLE item (code " +
                     text + ", name " + text + ", price " + kind.ExactType() + "); CREATE TABLE item_store (code " +
                     text + ", store " + text + ", price " + kind.ExactType() +
                     "); INSERT INTO item VALUES ('1', 'ARROZ', '1.00')");
    WriteFile(dir.File("query.sql"),
              "SELECT code AS barcode, name AS description, price AS price1, '' AS store FROM item UNION ALL SELECT "
              "s.code, i.name, s.price, s.store FROM item_store s JOIN item i ON i.code = s.code");
    const auto setUp = [&](const std::string& watch) {
        return RunProgram(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--setup-source", "--watch", watch}));
    };
    const auto remove = [&] {
        return RunProgram(PRELUME_SERVER_BIN, {"sync", "--remove-source-setup", "--source", kind.Source(dir)});
    };
    CommandResult first = setUp("item.code, item_store.code");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.err.find("created table prelume_change"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("created trigger prelume_change_item"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("created trigger prelume_change_item_store"), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find("replaced"), std::string::npos) << first.err;

    // A price changed now is logged, and kept by the set-up run again.
    kind.Execute(dir, "UPDATE item SET price = '1.50' WHERE code = '1'");
    EXPECT_EQ(LogRows(kind, dir), 1u);
    CommandResult again = setUp("item.code");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("table prelume_change is there (1 barcodes waiting): kept"), std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("replaced trigger prelume_change_item"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("prelume_change_item_store"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("its table is no longer watched"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("created trigger"), std::string::npos) << again.err;
    EXPECT_EQ(LogRows(kind, dir), 1u);
    // The table no longer watched logs nothing; the one watched still does.
    kind.Execute(dir, "INSERT INTO item_store VALUES ('7', 'loja-1', '7.00')");
    EXPECT_EQ(LogRows(kind, dir), 1u);
    kind.Execute(dir, "INSERT INTO item VALUES ('8', 'SAL', '8.00')");
    EXPECT_EQ(LogRows(kind, dir), 2u);

    CommandResult removed = remove();
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_NE(removed.err.find("dropped table prelume_change"), std::string::npos) << removed.err;
    EXPECT_NE(removed.err.find("dropped trigger prelume_change_item"), std::string::npos) << removed.err;
    // The shop writes as before, without the log.
    kind.Execute(dir, "UPDATE item SET price = '2.00' WHERE code = '1'");
    CommandResult nothing = remove();
    ASSERT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_NE(nothing.err.find("nothing to remove"), std::string::npos) << nothing.err;
}

// A watch that is not there or not a name is refused, named, and nothing is made.
TEST_P(SyncLogTest, ABadWatchIsRefusedByName) {
    const SourceKind& kind = *GetParam();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS prelume_change; DROP TABLE IF EXISTS watched; CREATE TABLE watched (code " +
                          kind.TextType() + ", name " + kind.TextType() + ", price " + kind.ExactType() + ")");
    WriteFile(dir.File("query.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM watched");
    const auto remove = [&] {
        return RunProgram(PRELUME_SERVER_BIN, {"sync", "--remove-source-setup", "--source", kind.Source(dir)});
    };
    ASSERT_EQ(remove().exitCode, 0);  // what an earlier case of a shared server left
    const struct {
        std::string watch;
        std::string says;
    } cases[] = {
        {"nowhere.code", "--watch nowhere.code: the source has no table"},
        {"watched.nocolumn", "has no column"},
        {"wat\"ched.code", "'wat\"ched' is not a table name"},
        {"watched.co'de", "'co'de' is not a column name"},
        {"watched.code;DROP", "'code;DROP' is not a column name"},
        {"watched", "give TABLE.COLUMN"},
    };
    for (const auto& bad : cases) {
        const CommandResult result =
            RunProgram(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--setup-source", "--watch", bad.watch}));
        EXPECT_EQ(result.exitCode, 2) << bad.watch << "\n" << result.err;
        EXPECT_NE(result.err.find(bad.says), std::string::npos) << bad.watch << "\n" << result.err;
    }
    const CommandResult removed = remove();
    EXPECT_NE(removed.err.find("nothing to remove"), std::string::npos) << removed.err;
}

// With the follow stopped, the log holds one row per barcode however often
// it changes; a change of many prices in one statement is never seen half
// applied; a follow started again catches up and trims the log.
TEST_P(SyncLogTest, TheLogStaysBoundedAndManyPricesAreNeverSeenHalfApplied) {
    const SourceKind& kind = *GetParam();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS prelume_change; DROP TABLE IF EXISTS many; CREATE TABLE many (code " +
                          kind.TextType() + ", name " + kind.TextType() + ", price " + kind.ExactType() + ")");
    std::string rows;
    for (int i = 1; i <= 300; ++i) {
        rows += std::string(rows.empty() ? "" : ", ") + "('" + std::to_string(1000 + i) + "', 'P', '1.00')";
    }
    kind.Execute(dir, "INSERT INTO many VALUES " + rows);
    WriteFile(dir.File("query.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM many");
    ASSERT_EQ(RunProgram(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--setup-source", "--watch", "many.code"})).exitCode,
              0);
    for (int i = 0; i < 5; ++i)
        kind.Execute(dir, "UPDATE many SET price = '1.0" + std::to_string(i) + "' WHERE code = '1001'");
    kind.Execute(dir, "DELETE FROM many WHERE code = '1300'");
    EXPECT_EQ(LogRows(kind, dir), 2u);

    const std::string catalogue = dir.File("c.db");
    ChildProcess follow(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--follow", "--every", "100"}));
    const auto allAt = [&](std::int64_t cents) {
        Held held;
        for (int i = 1; i < 300; ++i) held.emplace_back(std::to_string(1000 + i), "", i == 1 ? 104 : cents);
        return held;
    };
    ASSERT_TRUE(Holds(catalogue, allAt(100))) << follow.ErrorText();
    // Every state the catalogue is seen in holds the 299 products at one price.
    std::atomic<bool> watching{true};
    std::atomic<int> halfSeen{0};
    std::thread watcher([&] {
        while (watching) {
            const Held held = HeldIn(catalogue);
            std::set<std::int64_t> prices;
            for (const auto& row : held) {
                if (std::get<0>(row) != "1001") prices.insert(std::get<2>(row));
            }
            if (held.size() != 299 || prices.size() != 1) ++halfSeen;
        }
    });
    for (const char* price : {"2.00", "3.00"}) {
        ExecuteAsTheShop(kind, dir, std::string("UPDATE many SET price = '") + price + "' WHERE code <> '1001'");
        const std::int64_t cents = std::stoll(price) * 100;
        EXPECT_TRUE(Holds(catalogue, allAt(cents))) << follow.ErrorText();
    }
    watching = false;
    watcher.join();
    EXPECT_EQ(halfSeen, 0);
}

// kill -9 of a follow through the log at random points leaves the catalogue
// whole, one price for every product; the follow started again catches up.
TEST_P(SyncLogTest, KillNineWhileFollowingTheLogLeavesTheCatalogueWholeAndTheNextStartCatchesUp) {
    const SourceKind& kind = *GetParam();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS prelume_change; DROP TABLE IF EXISTS killed; CREATE TABLE killed (code " +
                          kind.TextType() + ", name " + kind.TextType() + ", price " + kind.ExactType() + ")");
    std::string rows;
    for (int i = 1; i <= 2000; ++i) {
        rows += std::string(rows.empty() ? "" : ", ") + "('" + std::to_string(100000 + i) + "', 'P', '1.00')";
    }
    kind.Execute(dir, "INSERT INTO killed VALUES " + rows);
    WriteFile(dir.File("query.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM killed");
    ASSERT_EQ(
        RunProgram(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--setup-source", "--watch", "killed.code"})).exitCode, 0);
    const std::string catalogue = dir.File("c.db");
    const auto whole = [&](std::int64_t cents) {
        const Held held = HeldIn(catalogue);
        if (held.size() != 2000) return false;
        for (const auto& row : held) {
            if (std::get<2>(row) != cents) return false;
        }
        return true;
    };
    const auto onePrice = [&] {
        const Held held = HeldIn(catalogue);
        std::set<std::int64_t> prices;
        for (const auto& row : held) prices.insert(std::get<2>(row));
        return held.size() == 2000 && prices.size() == 1;
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int round = 1; round <= 4; ++round) {
        std::int64_t cents = 100 * round;
        {
            ChildProcess follow(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--follow", "--every", "100"}));
            // The start's full diff catches up with what the killed one left.
            bool caught = false;
            for (int i = 0; i < 600 && !caught; ++i) {
                caught = whole(cents);
                if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_TRUE(caught) << "seed " << seed << ", round " << round << "\n" << follow.ErrorText();
            ASSERT_TRUE(follow.WaitForError("reading the change log")) << follow.ErrorText();
            cents += 100;
            ExecuteAsTheShop(kind, dir, "UPDATE killed SET price = '" + std::to_string(cents / 100) + ".00'");
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 600)(random)));
            follow.Signal(SIGKILL);
            follow.Wait();
        }
        EXPECT_TRUE(onePrice()) << "seed " << seed << ", round " << round;
        if (round == 4) {
            ChildProcess follow(PRELUME_SERVER_BIN, SyncArgs(kind, dir, {"--follow", "--every", "100"}));
            EXPECT_TRUE(Holds(catalogue,
                              [&] {
                                  Held held;
                                  for (int i = 1; i <= 2000; ++i)
                                      held.emplace_back(std::to_string(100000 + i), "", cents);
                                  return held;
                              }()))
                << follow.ErrorText();
        }
    }
}

// The source goes away while --follow runs: said once, the catalogue left
// as it was, and once it is back the sync goes on and says so.
TEST_P(SyncServerTest, FollowWaitsForASourceThatGoesAwayAndSaysSoOnce) {
    const ServerKind& kind = *GetParam();
    const std::string text = kind.TextType();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS away; CREATE TABLE away (code " + text + ", name " + text + ", price " +
                          kind.ExactType() + "); INSERT INTO away VALUES ('1', 'ARROZ', '1.00');");
    WriteFile(dir.File("query.sql"), "SELECT code AS barcode, name AS description, price AS price1 FROM away");
    const std::string catalogue = dir.File("c.db");
    ChildProcess follow(PRELUME_SERVER_BIN,
                        {"sync", "--source", kind.Source(dir), "--query-file", dir.File("query.sql"), "--catalogue",
                         catalogue, "--follow", "--every", "1", "--connect-timeout", "2"});
    ASSERT_TRUE(Holds(catalogue, {{"1", "", 100}})) << follow.ErrorText();
    kind.Crash();
    EXPECT_TRUE(follow.WaitForError("nothing synced from " + kind.Source(dir), std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // several tries, said once
    const std::string said = follow.ErrorText();
    std::size_t failures = 0;
    for (auto at = said.find("nothing synced from"); at != std::string::npos;
         at = said.find("nothing synced from", at + 1))
        ++failures;
    EXPECT_EQ(failures, 1u) << said;
    EXPECT_EQ(HeldIn(catalogue), (Held{{"1", "", 100}}));
    kind.Start();
    // A crash may take the table's last writes with it: it is made again.
    kind.Execute(dir, "DROP TABLE IF EXISTS away; CREATE TABLE away (code " + text + ", name " + text + ", price " +
                          kind.ExactType() + "); INSERT INTO away VALUES ('1', 'ARROZ', '1.20');");
    EXPECT_TRUE(Holds(catalogue, {{"1", "", 120}})) << follow.ErrorText();
    // Said after the load it made, so it may reach us after the catalogue does.
    EXPECT_TRUE(follow.WaitForError("the sync from " + kind.Source(dir) + " works again", std::chrono::seconds(30)))
        << follow.ErrorText();
}

std::vector<KindCase<BadRow>> BadRowCases(const std::vector<const SourceKind*>& kinds) {
    std::vector<KindCase<BadRow>> out;
    for (const SourceKind* kind : kinds) {
        for (const BadRow& row : kBadRows) out.push_back({kind, row});
    }
    return out;
}

TEST_P(SyncPriceTypeTest, ReadsBackExactlyThroughTheTerminalQuery) {
    const SourceKind& kind = *GetParam().kind;
    const PriceType& type = GetParam().row;
    const std::string table = "price_" + type.name;
    const std::string text = kind.TextType();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (code " + text + ", name " +
                          text + ", caption " + text + ", price " + type.column + ", second NUMERIC(10,2));" +
                          "INSERT INTO " + table + " VALUES ('7890000000001', 'ARROZ 5KG', 'Cartão', " + type.value +
                          ", 22.50), ('7890000000002', 'FEIJÃO 1KG', NULL, " + type.value + ", NULL);");
    const auto result = Sync(kind, dir,
                             "SELECT code AS barcode, name AS description, caption AS label1, " + type.expression +
                                 " AS price1, second AS price2 FROM " + table + ";\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("synced 2 products from " + kind.Source(dir)), std::string::npos) << result.err;
    ExpectShown(dir.File("c.db"), {{"7890000000001", "ARROZ 5KG", "Cartão", type.shown, "Atacado", "22,50"},
                                   {"7890000000002", "FEIJÃO 1KG", "Varejo", type.shown, "Atacado", ""}});
}

TEST_P(SyncBadRowTest, IsNamedByBarcodeAndColumnAndChangesNothing) {
    const SourceKind& kind = *GetParam().kind;
    const BadRow& bad = GetParam().row;
    const std::string table = "bad_" + bad.name;
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (code " + kind.TextType() +
                          ", name " + kind.TextType() + ", price " + kind.ExactType() + "); INSERT INTO " + table +
                          " VALUES ('7890000000001', 'BOM', '1.00'), " + bad.row);
    const std::string before = OldCatalogue(dir);
    const auto result = Sync(kind, dir, "SELECT code AS barcode, name AS description, price AS price1 FROM " + table);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("nothing synced from " + kind.Source(dir) + ":\n  " + bad.says), std::string::npos)
        << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

TEST_P(SyncSourceTest, DeletionsAndChangesPropagateAndTheLoadIsRecorded) {
    const SourceKind& kind = *GetParam();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS stock; CREATE TABLE stock (code " + kind.TextType() + ", name " +
                          kind.TextType() +
                          ", price NUMERIC(10,2));"
                          "INSERT INTO stock VALUES ('101', 'UM', 1.00), ('102', 'DOIS', 2.00), ('103', 'TRES', 3.00)");
    const std::string query = "SELECT code AS barcode, name AS description, price AS price1 FROM stock";
    ASSERT_EQ(Sync(kind, dir, query).exitCode, 0);
    kind.Execute(dir, "DELETE FROM stock WHERE code = '102'; UPDATE stock SET price = 3.33 WHERE code = '103'");
    const auto result = Sync(kind, dir, query);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectShown(dir.File("c.db"),
                {{"101", "UM", "Varejo", "1,00", "Atacado", ""}, {"103", "TRES", "Varejo", "3,33", "Atacado", ""}},
                {"102"});
    server::SqliteCatalogue catalogue(dir.File("c.db"), server::SqliteCatalogue::Open::kExisting);
    const auto record = catalogue.LastLoad();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, "sync");
    EXPECT_EQ(record->origin, kind.Source(dir));
    EXPECT_EQ(record->rows, 2u);
}

// A query's store column, named in any case: NULL, empty and blank cells are
// the chain's rows, one barcode has a row for the chain and one for each of
// two stores.
TEST_P(SyncSourceTest, StoreColumnGivesEachStoreItsOwnRows) {
    const SourceKind& kind = *GetParam();
    const std::string text = kind.TextType();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS chain_price; CREATE TABLE chain_price (n INTEGER, code " + text +
                          ", name " + text + ", price NUMERIC(10,2), loja " + text +
                          ");"
                          "INSERT INTO chain_price VALUES (1, '1', 'ARROZ', 24.90, NULL), (2, '1', 'ARROZ', 23.90, "
                          "'loja-12'), (3, '1', 'ARROZ', 25.49, ' loja-7'), (4, '2', 'FEIJÃO', 8.90, ''),"
                          " (5, '3', 'PÃO', 9.99, 'loja-12'), (6, '4', 'SAL', 2.00, '  ');");
    const std::string query =
        "SELECT code AS barcode, name AS description, price AS price1, loja AS \"Store\" FROM chain_price ORDER BY n";
    const auto result = Sync(kind, dir, query);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), std::string(kHeader) +
                                              "1,ARROZ,Varejo,24.90,Atacado,,,,,,,\r\n"
                                              "1,ARROZ,Varejo,23.90,Atacado,,,,,,,loja-12\r\n"
                                              "1,ARROZ,Varejo,25.49,Atacado,,,,,,,loja-7\r\n"
                                              "2,FEIJÃO,Varejo,8.90,Atacado,,,,,,,\r\n"
                                              "3,PÃO,Varejo,9.99,Atacado,,,,,,,loja-12\r\n"
                                              "4,SAL,Varejo,2.00,Atacado,,,,,,,\r\n");

    // The same barcode and store twice is named by both rows, and nothing is synced.
    const std::string before = Exported(dir.File("c.db"));
    kind.Execute(dir, "INSERT INTO chain_price VALUES (7, '1', 'ARROZ', 22.90, 'loja-7');");
    const auto twice = Sync(kind, dir, query);
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.err.find("row 7 (barcode '1'), column barcode: '1' for store 'loja-7' appears on an earlier row "
                             "too (row 3)"),
              std::string::npos)
        << twice.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

TEST_P(SyncSourceTest, AFailingQueryChangesNothing) {
    const SourceKind& kind = *GetParam();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS no_such_table");
    const std::string before = OldCatalogue(dir);
    const auto result =
        Sync(kind, dir, "SELECT code AS barcode, name AS description, price AS price1 FROM no_such_table");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("nothing synced from " + kind.Source(dir) + ":"), std::string::npos) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

TEST_P(SyncSourceTest, AnEmptyResultIsRefusedAndChangesNothing) {
    const SourceKind& kind = *GetParam();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS item; CREATE TABLE item (code " + kind.TextType() + ", name " +
                          kind.TextType() + ", price " + kind.TextType() +
                          "); INSERT INTO item VALUES ('1', 'UM', '1.00');");
    const std::string before = OldCatalogue(dir);
    const auto result =
        Sync(kind, dir, "SELECT code AS barcode, name AS description, price AS price1 FROM item WHERE 1 = 0");
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("--allow-empty"), std::string::npos) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

TEST_P(SyncSourceTest, AllowEmptyEmptiesTheCatalogue) {
    const SourceKind& kind = *GetParam();
    TempDir dir;
    kind.Execute(dir, "DROP TABLE IF EXISTS no_rows; CREATE TABLE no_rows (code " + kind.TextType() + ", name " +
                          kind.TextType() + ", price " + kind.TextType() + ");");
    OldCatalogue(dir);
    const auto result =
        Sync(kind, dir, "SELECT code AS barcode, name AS description, price AS price1 FROM no_rows", {"--allow-empty"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Exported(dir.File("c.db")), kHeader);
}

TEST_P(SyncServerTest, AQuerySilentForTheReadTimeoutFailsAndChangesNothing) {
    const ServerKind& kind = *GetParam();
    TempDir dir;
    const auto first = Sync(kind, dir, kind.SilentQuery(5), {"--read-timeout", "1"});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_NE(first.err.find(kind.SilentSays(kind.Source(dir))), std::string::npos) << first.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("c.db")));

    const std::string before = OldCatalogue(dir);
    const auto again = Sync(kind, dir, kind.SilentQuery(5), {"--read-timeout", "1"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("nothing synced from " + kind.Source(dir) + ":\n"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find(kind.SilentSays(kind.Source(dir))), std::string::npos) << again.err;
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

TEST_P(SyncServerTest, ServerDyingWhileRowsStreamLeavesTheOldCatalogue) {
    const ServerKind& kind = *GetParam();
    TempDir dir;
    const std::string before = OldCatalogue(dir);
    WriteFile(dir.File("query.sql"), kind.StoppingQuery());
    ChildProcess sync(PRELUME_SERVER_BIN, {"sync", "--source", kind.Source(dir), "--query-file", dir.File("query.sql"),
                                           "--catalogue", dir.File("c.db")});
    bool stopped = false;
    for (int i = 0; i < 300 && !stopped; ++i) {
        stopped = kind.Stopped();
        if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(stopped) << sync.ErrorText();
    kind.Crash();
    const int exitCode = sync.Wait(std::chrono::seconds(60));
    kind.Start();
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(sync.ErrorText().find("nothing synced from " + kind.Source(dir) + ":\n  reading rows from"),
              std::string::npos)
        << sync.ErrorText();
    EXPECT_EQ(Exported(dir.File("c.db")), before);
}

// The password comes from the environment or from the kind's password file;
// a wrong one fails without ever being shown, and the record names no password.
TEST_P(SyncServerTest, PasswordNeverShows) {
    const ServerKind& kind = *GetParam();
    TempDir dir;
    const std::string source = kind.PasswordSource();
    WriteFile(dir.File("query.sql"), "SELECT '1' AS barcode, 'UM' AS description, 1 AS price1");
    const auto sync = [&](const std::map<std::string, std::string>& env) {
        return RunSync({"--source", source, "--query-file", dir.File("query.sql"), "--catalogue", dir.File("c.db")},
                       env);
    };
    const auto wrong = sync({{"PRELUME_SOURCE_PASSWORD", "Wr0ng-Secret-77"}});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("nothing synced from " + source + ":"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find(kind.WrongPasswordSays(source)), std::string::npos) << wrong.err;
    EXPECT_EQ(wrong.err.find("Wr0ng-Secret-77"), std::string::npos) << wrong.err;

    const auto right = sync({{"PRELUME_SOURCE_PASSWORD", kSourcePassword}});
    ASSERT_EQ(right.exitCode, 0) << right.err;
    EXPECT_EQ(right.err.find(kSourcePassword), std::string::npos) << right.err;

    const auto fromFile = sync(kind.PasswordFile(dir));
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;

    server::SqliteCatalogue catalogue(dir.File("c.db"), server::SqliteCatalogue::Open::kExisting);
    EXPECT_EQ(catalogue.LastLoad()->origin, source);
    EXPECT_EQ(ReadFile(dir.File("c.db")).find(kSourcePassword), std::string::npos);
}

}  // namespace prelume::test
