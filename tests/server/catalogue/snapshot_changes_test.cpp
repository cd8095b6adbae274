// The snapshot that serve answers from applies the loads it has not seen as
// changes, and reads the catalogue whole only when it must: at its start,
// when the changes are no longer kept, when they grow too many.
#include "server/catalogue/snapshot_catalogue.h"
#include "server/catalogue/sqlite_catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <thread>

namespace {

using namespace prelume::test;
using prelume::server::Catalogue;
using prelume::server::LoadMode;
using prelume::server::Product;
using prelume::server::SnapshotCatalogue;
using prelume::server::SqliteCatalogue;

Product Row(const std::string& barcode, std::int64_t cents, const std::string& store = "") {
    Product p{barcode, "PRODUTO " + barcode, "Varejo", cents, "Atacado", std::nullopt};
    p.store = store;
    return p;
}

void LoadRows(Catalogue& catalogue, LoadMode mode, const std::vector<Product>& rows) {
    catalogue.Load(mode, {"import", "x.csv"}, [&](const Catalogue::Put& put) {
        for (const Product& p : rows) put(p);
    });
}

// Every code 1..9 as `store` finds it in the snapshot.
std::map<std::string, std::int64_t> Prices(SnapshotCatalogue& snapshot, const std::string& store) {
    std::map<std::string, std::int64_t> prices;
    for (int code = 1; code <= 9; ++code) {
        if (const auto p = snapshot.Find(std::to_string(code), store)) prices[p->barcode] = p->price1Cents;
    }
    return prices;
}

// Loads made by another process (another catalogue object on the file) reach
// a watching snapshot as changes: a store's row that replaces the chain's, a
// store's row removed so the chain's shows again, a code removed, a code
// back; it never reads the catalogue whole after its start.
TEST(SnapshotChangesTest, LoadsOfAnotherProcessArriveAsChanges) {
    TempDir dir;
    const std::string path = dir.File("c.db");
    SqliteCatalogue loader(path, SqliteCatalogue::Open::kCreateIfMissing);
    LoadRows(loader, LoadMode::kReplace, {Row("1", 100), Row("2", 200), Row("3", 300)});
    SqliteCatalogue watched(path, SqliteCatalogue::Open::kExisting);
    SnapshotCatalogue::Options options;
    options.poll = std::chrono::milliseconds(5);
    options.store = "loja-1";
    SnapshotCatalogue snapshot(watched, options);

    struct Step {
        LoadMode mode;
        std::vector<Product> rows;
        std::map<std::string, std::int64_t> shown;  // what loja-1 finds after it
    };
    const std::vector<Step> steps{
        {LoadMode::kMerge, {Row("2", 190, "loja-1")}, {{"1", 100}, {"2", 190}, {"3", 300}}},
        {LoadMode::kMerge, {Row("2", 210)}, {{"1", 100}, {"2", 190}, {"3", 300}}},  // the chain's, under loja-1's
        {LoadMode::kReplace, {Row("1", 100), Row("2", 210), Row("3", 300)}, {{"1", 100}, {"2", 210}, {"3", 300}}},
        {LoadMode::kReplace, {Row("1", 100), Row("3", 300), Row("4", 400, "loja-2")}, {{"1", 100}, {"3", 300}}},
        {LoadMode::kReplace, {Row("1", 100), Row("3", 300), Row("4", 400, "loja-2")}, {{"1", 100}, {"3", 300}}},
        {LoadMode::kMerge, {Row("2", 220), Row("5", 500, "loja-1")}, {{"1", 100}, {"2", 220}, {"3", 300}, {"5", 500}}},
    };
    for (const Step& step : steps) {
        LoadRows(loader, step.mode, step.rows);
        const auto generation = SqliteCatalogue(path, SqliteCatalogue::Open::kExisting)
                                    .ForEachOfStore("loja-1", [](const Product&) {})
                                    .generation;
        // Bounded wait for the watcher to see the load (not a timed assertion).
        for (int i = 0; i < 2000 && snapshot.Version().generation != generation; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(snapshot.Version().generation, generation);
        EXPECT_EQ(Prices(snapshot, "loja-1"), step.shown);
        EXPECT_EQ(snapshot.Count(), step.shown.size());
    }
    const auto reads = snapshot.ReadsSoFar();
    EXPECT_EQ(reads.whole, 1u) << "read whole after its start";
    EXPECT_EQ(reads.changes, 5u);  // the unchanged load is not a change
}

struct FallbackCase {
    std::string name;
    std::uint64_t keptGenerations;
    std::size_t maxChanges;
    std::uint64_t wholeReads;  // after the start and the loads
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class SnapshotFallbackTest : public testing::TestWithParam<FallbackCase> {};

// A server away while three loads removed rows, or with more changes than it
// holds beside its table, reads the catalogue whole, and serves it right.
TEST_P(SnapshotFallbackTest, ReadsWholeWhenTheChangesCannotBeHeld) {
    const FallbackCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("c.db");
    SqliteCatalogue loader(path, SqliteCatalogue::Open::kCreateIfMissing);
    loader.KeepChangesOf(c.keptGenerations);
    LoadRows(loader, LoadMode::kReplace, {Row("1", 100), Row("2", 200), Row("3", 300), Row("4", 400)});
    SqliteCatalogue watched(path, SqliteCatalogue::Open::kExisting);
    watched.KeepChangesOf(c.keptGenerations);
    SnapshotCatalogue::Options options;
    options.poll = std::chrono::hours(1);  // away: it learns of the loads only through its own
    options.maxChanges = c.maxChanges;
    SnapshotCatalogue snapshot(watched, options);
    LoadRows(loader, LoadMode::kReplace, {Row("1", 100), Row("2", 200), Row("3", 300)});
    LoadRows(loader, LoadMode::kReplace, {Row("1", 100), Row("2", 200)});
    LoadRows(loader, LoadMode::kReplace, {Row("1", 110), Row("2", 200)});
    LoadRows(snapshot, LoadMode::kMerge, {Row("5", 500)});
    EXPECT_EQ(Prices(snapshot, ""), (std::map<std::string, std::int64_t>{{"1", 110}, {"2", 200}, {"5", 500}}));
    EXPECT_EQ(snapshot.Count(), 3u);
    EXPECT_EQ(snapshot.ReadsSoFar().whole, c.wholeReads);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapshotFallbackTest,
                         testing::Values(FallbackCase{"changes_kept_and_few", 100, 100, 1},
                                         FallbackCase{"away_longer_than_the_changes_are_kept", 2, 100, 2},
                                         FallbackCase{"more_changes_than_it_holds_beside_its_table", 100, 3, 2}),
                         [](const auto& info) { return info.param.name; });

// A server killed (SIGKILL) at random moments while loads keep changing
// prices under it, each time in the middle of catching up or between, is
// started again and shows the last load's prices.
TEST(SnapshotChangesTest, AServerKilledWhileCatchingUpShowsTheRightPricesWhenStartedAgain) {
    TempDir dir;
    const std::string path = dir.File("c.db");
    std::vector<Product> rows;
    for (int code = 1; code <= 2000; ++code) rows.push_back(Row(std::to_string(code), 100));
    WriteCatalogue(path, rows);
    std::mt19937 random(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(random()));
    std::atomic<bool> loading{true};
    std::atomic<int> price{100};
    std::thread loader([&] {
        SqliteCatalogue catalogue(path, SqliteCatalogue::Open::kExisting);
        for (int cents = 101; loading; ++cents) {
            // Each load changes the price of a hundred codes and the last one.
            std::vector<Product> changed{Row("2000", cents)};
            for (int i = 0; i < 100; ++i) changed.push_back(Row(std::to_string(1 + (cents * 100 + i) % 1999), cents));
            LoadRows(catalogue, LoadMode::kMerge, changed);
            price = cents;
        }
    });
    for (int round = 0; round < 4; ++round) {
        ServerProcess server(path, {"--quiet"});
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
        server.Process().Signal(SIGKILL);
        server.Process().Wait();
    }
    loading = false;
    loader.join();
    ServerProcess server(path, {"--quiet"});
    const HttpResponse page = Get(server.Port(), "/barcode?param=2000");
    EXPECT_EQ(page.status, 200);
    const std::string shown =
        std::to_string(price / 100) + "," + std::to_string(price % 100 / 10) + std::to_string(price % 10);
    EXPECT_NE(page.body.find("Preco1:</b> " + shown), std::string::npos) << page.body;
}

}  // namespace
