// Every load is a diff, on both kinds of catalogue (a SQLite file, and a real
// PostgreSQL 15 server started once for all the cases): after any run of
// random replaces, merges and keyed replaces the catalogue holds what full loads would have
// made, each load wrote exactly the rows that differ, a load that changes
// nothing writes nothing, and a store's answers brought forward by the
// changes of the generations since equal those read whole.
#include "server/catalogue/postgres_catalogue.h"
#include "server/catalogue/snapshot_catalogue.h"
#include "server/catalogue/sqlite_catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/database_environment.h"
#include "tests/support/postgres_server.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace {

using namespace prelume::test;
using prelume::server::Catalogue;
using prelume::server::CatalogueVersion;
using prelume::server::LoadMode;
using prelume::server::LoadResult;
using prelume::server::NetQuantity;
using prelume::server::NetUnit;
using prelume::server::PostgresCatalogue;
using prelume::server::Product;
using prelume::server::Promotion;
using prelume::server::SqliteCatalogue;
using prelume::server::StoreChanges;

PostgresServer* server = nullptr;

const auto* const kEnvironment = AddDatabaseEnvironment(server);

enum class Kind { kSqliteFile, kPostgres };

std::string KindName(Kind kind) { return kind == Kind::kPostgres ? "postgres" : "sqlite"; }

// A catalogue of one kind in a place of its own; `kept` generations of removals.
struct Place {
    explicit Place(Kind k) : kind(k) {
        if (kind == Kind::kPostgres) {
            static int made = 0;
            database = "diff" + std::to_string(++made);
            server->Sql("CREATE DATABASE " + database);
            where = server->Uri("postgres", database);
        } else {
            where = dir.File("c.db");
        }
    }
    std::unique_ptr<Catalogue> Open(std::uint64_t kept = 100000) const {
        if (kind == Kind::kPostgres) {
            PostgresCatalogue::Options options;
            options.keptGenerations = kept;
            return std::make_unique<PostgresCatalogue>(where, where, options);
        }
        auto catalogue = std::make_unique<SqliteCatalogue>(where, SqliteCatalogue::Open::kCreateIfMissing);
        catalogue->KeepChangesOf(kept);
        return catalogue;
    }

    Kind kind;
    TempDir dir;
    std::string database;
    std::string where;
};

using Key = std::pair<std::string, std::string>;  // barcode, store
using Model = std::map<Key, Product>;

std::vector<Product> Rows(const Model& model) {
    std::vector<Product> rows;
    for (const auto& [key, p] : model) rows.push_back(p);
    return rows;
}

std::vector<Product> All(Catalogue& catalogue) {
    std::vector<Product> rows;
    catalogue.ForEach([&](const Product& p) { rows.push_back(p); });
    return rows;
}

// What `store` answers with, per barcode, as the model says.
std::map<std::string, Product> Answers(const Model& model, const std::string& store) {
    std::map<std::string, Product> answers;
    for (const auto& [key, p] : model) {
        if (key.second.empty() && !answers.contains(key.first)) answers[key.first] = p;
        if (!store.empty() && key.second == store) answers[key.first] = p;
    }
    return answers;
}

// A server's view of one store: read whole once, then brought forward by changes.
struct View {
    std::string store;
    CatalogueVersion version;
    std::map<std::string, Product> answers;

    void ReadWhole(Catalogue& catalogue) {
        answers.clear();
        version = catalogue.ForEachOfStore(store, [&](const Product& p) { answers[p.barcode] = p; });
    }
    // False when the catalogue could not tell the changes.
    bool CatchUp(Catalogue& catalogue) {
        const std::optional<StoreChanges> changes = catalogue.ChangesSince(version, store);
        if (!changes) return false;
        for (const auto& [barcode, row] : changes->answers) {
            if (row)
                answers[barcode] = *row;
            else
                answers.erase(barcode);
        }
        version = changes->version;
        return true;
    }
};

Product RandomProduct(std::mt19937& random, const Key& key) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Product p{key.first,
              pick(2) ? "ARROZ 5KG" : "FEIJÃO\tPRETO \\N",
              pick(4) ? "Varejo" : "Cartão",
              100 + pick(3),
              "Atacado",
              std::nullopt};
    p.store = key.second;
    if (pick(3) == 0) p.price2Cents = 90 + pick(2);
    if (pick(4) == 0) p.netQuantity = NetQuantity{500 + pick(2), pick(2) ? NetUnit::kGram : NetUnit::kLitre};
    if (pick(5) == 0) p.promotion = Promotion{50 + pick(2), 1000, 2000 + pick(2)};
    return p;
}

struct SizeCase {
    std::string name;
    unsigned seed;
    int barcodes;
    int stores;  // besides the chain
    int loads;
};

class DiffLoadPropertyTest : public testing::TestWithParam<std::tuple<Kind, SizeCase>> {};

// Random loads, each a replace or a merge of a random part of the keys, most
// rows as they were, some changed, some loads the catalogue exactly.
TEST_P(DiffLoadPropertyTest, EveryLoadLeavesWhatAFullLoadWouldAndWritesOnlyTheDifference) {
    const auto& [kind, size] = GetParam();
    Place place(kind);
    const auto catalogue = place.Open();
    std::mt19937 random(size.seed);
    std::vector<Key> keys;
    for (int b = 0; b < size.barcodes; ++b) {
        keys.emplace_back(std::to_string(7890000 + b), "");
        for (int s = 1; s <= size.stores; ++s)
            keys.emplace_back(std::to_string(7890000 + b), "loja-" + std::to_string(s));
    }
    Model model;
    std::uint64_t generation = 0;
    // Servers of the chain and of one store, one catching up after every
    // load, one every third load, one that reads whole each time.
    std::vector<View> views{{"", {}, {}}, {"loja-1", {}, {}}, {"loja-1", {}, {}}};
    for (View& view : views) view.ReadWhole(*catalogue);
    for (int load = 1; load <= size.loads; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        // A keyed replace (what a follow of the shop's change log loads):
        // the rows of some barcodes, each with some of its rows or none.
        const bool keyed = random() % 4 == 0;
        const bool replace = !keyed && random() % 5 < 3;
        const bool same = random() % 6 == 0;  // the catalogue as it is
        const unsigned share = 30 + random() % 70;
        Model loaded;
        std::vector<std::string> barcodes;
        if (keyed) {
            for (const Key& key : keys) {
                if (key.second.empty() && random() % 100 < share / 4) barcodes.push_back(key.first);
            }
            barcodes.push_back("not-there");
            for (const Key& key : keys) {
                if (std::find(barcodes.begin(), barcodes.end(), key.first) == barcodes.end()) continue;
                const auto was = model.find(key);
                if (random() % 3 == 0) continue;
                loaded[key] = was != model.end() && random() % 3 != 0 ? was->second : RandomProduct(random, key);
            }
            // A row of a barcode not asked for counts as asked for.
            if (random() % 2 == 0) {
                const Key& key = keys[random() % keys.size()];
                loaded[key] = RandomProduct(random, key);
            }
        } else if (same) {
            loaded = model;
        } else {
            for (const Key& key : keys) {
                if (random() % 100 >= share) continue;
                const auto was = model.find(key);
                loaded[key] = was != model.end() && random() % 4 != 0 ? was->second : RandomProduct(random, key);
            }
        }
        std::set<std::string> replaced(barcodes.begin(), barcodes.end());
        for (const auto& [key, p] : loaded) replaced.insert(key.first);
        LoadResult expected;
        Model after = replace ? loaded : model;
        if (keyed) std::erase_if(after, [&](const auto& row) { return replaced.contains(row.first.first); });
        for (const auto& [key, p] : loaded) {
            const auto was = model.find(key);
            if (was == model.end())
                ++expected.inserted;
            else if (!(was->second == p))
                ++expected.updated;
            after[key] = p;
        }
        for (const auto& [key, p] : model) {
            if (replace || (keyed && replaced.contains(key.first))) expected.removed += loaded.contains(key) ? 0 : 1;
        }
        if (replace && loaded.empty()) continue;  // a load refuses to empty the catalogue before it gets here
        if (expected.Changed()) ++generation;
        expected.generation = generation;

        const std::uint64_t markBefore = catalogue->ChangeMark();
        const auto fill = [&](const Catalogue::Put& put) {
            // In the scrambled order of an export.
            std::vector<Product> rows = Rows(loaded);
            std::shuffle(rows.begin(), rows.end(), random);
            for (const Product& p : rows) ASSERT_TRUE(put(p));
        };
        const LoadResult result =
            keyed ? catalogue->LoadBarcodes(barcodes, {"sync", "random"}, fill)
                  : catalogue->Load(replace ? LoadMode::kReplace : LoadMode::kMerge, {"import", "random.csv"}, fill);
        model = after;
        EXPECT_EQ(result, expected);
        ASSERT_EQ(All(*catalogue), Rows(model));
        EXPECT_EQ(catalogue->ChangeMark() != markBefore, expected.Changed());

        ASSERT_TRUE(views[0].CatchUp(*catalogue));
        ASSERT_TRUE(views[1].CatchUp(*catalogue));
        if (load % 3 == 0) {
            ASSERT_TRUE(views[2].CatchUp(*catalogue));
        }
        EXPECT_EQ(views[0].answers, Answers(model, ""));
        EXPECT_EQ(views[1].answers, Answers(model, "loja-1"));
        EXPECT_EQ(views[0].version.generation, generation);
        View whole{"loja-1", {}, {}};
        whole.ReadWhole(*catalogue);
        EXPECT_EQ(whole.answers, Answers(model, "loja-1"));
        EXPECT_EQ(whole.version, views[1].version);
    }
    ASSERT_TRUE(views[2].CatchUp(*catalogue));
    EXPECT_EQ(views[2].answers, Answers(model, "loja-1"));
    // And a catalogue made by one full load of the result reads the same.
    Place fresh(kind);
    fresh.Open()->Load(LoadMode::kReplace, {"import", "all.csv"}, [&](const Catalogue::Put& put) {
        for (const Product& p : Rows(model)) put(p);
    });
    EXPECT_EQ(All(*fresh.Open()), Rows(model));
}

const std::vector<SizeCase> kSizes{
    {"few_keys_many_loads", 11, 4, 2, 40}, {"some_keys", 23, 60, 3, 16}, {"many_keys_few_loads", 37, 3000, 1, 5}};

INSTANTIATE_TEST_SUITE_P(Sizes, DiffLoadPropertyTest,
                         testing::Combine(testing::Values(Kind::kSqliteFile, Kind::kPostgres),
                                          testing::ValuesIn(kSizes)),
                         [](const auto& info) {
                             return KindName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class DiffLoadTest : public testing::TestWithParam<Kind> {};

Product Row(const std::string& barcode, std::int64_t cents, const std::string& store = "") {
    Product p{barcode, "PRODUTO", "Varejo", cents, "Atacado", std::nullopt};
    p.store = store;
    return p;
}

void LoadRows(Catalogue& catalogue, LoadMode mode, const std::vector<Product>& rows) {
    catalogue.Load(mode, {"import", "x.csv"}, [&](const Catalogue::Put& put) {
        for (const Product& p : rows) put(p);
    });
}

// What the file or the database has written so far: SQLite's count of
// commits that changed it, seen from another connection; PostgreSQL's
// transaction number on every row of the catalogue's tables.
std::string WriteStamp(const Place& place) {
    if (place.kind == Kind::kPostgres) {
        return server->Sql(
            "SELECT (SELECT string_agg(xmin::text, ',' ORDER BY barcode, store) FROM prelume_product) || '/' || "
            "(SELECT string_agg(xmin::text, ',') FROM prelume_load) || '/' || coalesce((SELECT "
            "string_agg(xmin::text, ',') FROM prelume_removed), '')",
            place.database);
    }
    return "";
}

TEST_P(DiffLoadTest, ALoadThatChangesNothingWritesNothingAndWakesNoServer) {
    Place place(GetParam());
    const auto catalogue = place.Open();
    const std::vector<Product> rows{Row("1", 100), Row("2", 200), Row("2", 190, "loja-1")};
    LoadRows(*catalogue, LoadMode::kReplace, rows);
    LoadRows(*catalogue, LoadMode::kReplace, {Row("1", 100), Row("2", 200)});  // a removal on record
    LoadRows(*catalogue, LoadMode::kReplace, rows);

    sqlite3* observer = nullptr;
    const auto dataVersion = [&] {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(observer, "PRAGMA data_version", -1, &stmt, nullptr);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        const auto version = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return version;
    };
    if (place.kind == Kind::kSqliteFile) {
        ASSERT_EQ(sqlite3_open(place.where.c_str(), &observer), SQLITE_OK);
    }
    const auto versionBefore = observer ? dataVersion() : 0;
    const std::string stampBefore = WriteStamp(place);
    const std::uint64_t markBefore = catalogue->ChangeMark();
    const auto recordBefore = catalogue->LastLoad();

    const LoadResult replace = [&] {
        LoadResult result;
        result = catalogue->Load(LoadMode::kReplace, {"sync", "erp"}, [&](const Catalogue::Put& put) {
            for (auto p = rows.rbegin(); p != rows.rend(); ++p) put(*p);
        });
        return result;
    }();
    const LoadResult merge = catalogue->Load(LoadMode::kMerge, {"import", "y.csv"},
                                             [&](const Catalogue::Put& put) { put(Row("2", 190, "loja-1")); });

    EXPECT_EQ(replace, (LoadResult{3, 0, 0, 0}));
    EXPECT_EQ(merge, (LoadResult{3, 0, 0, 0}));
    EXPECT_EQ(catalogue->ChangeMark(), markBefore);
    EXPECT_EQ(WriteStamp(place), stampBefore);
    EXPECT_EQ(catalogue->LastLoad(), recordBefore);  // refreshed at most once a minute
    if (observer) {
        EXPECT_EQ(dataVersion(), versionBefore) << "a transaction that wrote to the file committed";
        sqlite3_close(observer);
    }
    EXPECT_EQ(All(*catalogue), rows);
}

// A server that was away longer than the removals are kept, or whose
// catalogue was made anew, cannot be brought forward: it reads it whole.
TEST_P(DiffLoadTest, ChangesCannotBeToldPastWhatIsKeptOrForAnotherCatalogue) {
    Place place(GetParam());
    const auto catalogue = place.Open(2);
    LoadRows(*catalogue, LoadMode::kReplace, {Row("1", 100), Row("2", 200), Row("3", 300)});
    View away{"", {}, {}};
    away.ReadWhole(*catalogue);
    View recent{"", {}, {}};
    LoadRows(*catalogue, LoadMode::kReplace, {Row("1", 100), Row("2", 200)});
    recent.ReadWhole(*catalogue);
    LoadRows(*catalogue, LoadMode::kReplace, {Row("1", 100)});
    LoadRows(*catalogue, LoadMode::kMerge, {Row("4", 400)});
    EXPECT_EQ(catalogue->ChangesSince(away.version, ""), std::nullopt) << "generation " << away.version.generation;
    ASSERT_TRUE(recent.CatchUp(*catalogue));
    EXPECT_EQ(recent.answers, (std::map<std::string, Product>{{"1", Row("1", 100)}, {"4", Row("4", 400)}}));
    // A version this catalogue never had (a restored older one is read whole too).
    EXPECT_EQ(catalogue->ChangesSince({recent.version.made, recent.version.generation + 1}, ""), std::nullopt);
    EXPECT_EQ(catalogue->ChangesSince({recent.version.made + 1, recent.version.generation}, ""), std::nullopt);
    const auto same = catalogue->ChangesSince(recent.version, "");
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->answers.empty());
}

// A server on PostgreSQL learns of a load by the word the load sends
// (NOTIFY), not by its safety poll (an hour here), and after its database
// restarted it catches up with what committed while it could not listen.
TEST(PostgresWordTest, AServerLearnsOfALoadByWordAndCatchesUpAfterAReconnection) {
    Place place(Kind::kPostgres);
    const auto loader = place.Open();
    LoadRows(*loader, LoadMode::kReplace, {Row("1", 100), Row("2", 200)});
    const auto watched = place.Open();
    prelume::server::SnapshotCatalogue::Options options;
    options.poll = std::chrono::milliseconds(20);
    options.safetyPoll = std::chrono::hours(1);
    options.store = "loja-1";
    prelume::server::SnapshotCatalogue snapshot(*watched, options);
    const auto shows = [&](std::int64_t cents) {
        // A bounded wait for the server to show it, not a timed assertion.
        for (int i = 0; i < 1500; ++i) {
            try {
                if (const auto p = snapshot.Find("1", "loja-1"); p && p->price1Cents == cents) return true;
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // Past the first word of the new listener, which asks the catalogue at once.
    ASSERT_TRUE(shows(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    LoadRows(*loader, LoadMode::kMerge, {Row("1", 90, "loja-1")});
    EXPECT_TRUE(shows(90));
    const auto wholeReads = snapshot.ReadsSoFar().whole;

    server->Sql("CHECKPOINT");
    server->Crash();
    server->Start();
    LoadRows(*loader, LoadMode::kMerge, {Row("1", 80, "loja-1")});
    EXPECT_TRUE(shows(80));
    LoadRows(*loader, LoadMode::kMerge, {Row("1", 70, "loja-1")});
    EXPECT_TRUE(shows(70));
    EXPECT_EQ(snapshot.ReadsSoFar().whole, wholeReads) << "caught up by changes, not read whole";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiffLoadTest, testing::Values(Kind::kSqliteFile, Kind::kPostgres),
                         [](const auto& info) { return KindName(info.param); });

// What `import` says of each load: the rows it wrote, by kind, and the
// generation; nothing written for a file that changes nothing.
TEST(DiffLoadCommandTest, ImportSaysWhatItWrote) {
    struct Step {
        std::vector<std::string> rows;  // after the header
        std::string said;
    };
    const Step steps[] = {
        {{"1,ARROZ,1.00", "2,CAFE,2.00"}, "2 rows written (2 new, 0 changed, 0 removed): catalogue generation 1"},
        {{"1,ARROZ,1.10", "2,CAFE,2.00"}, "1 row written (0 new, 1 changed, 0 removed): catalogue generation 2"},
        {{"1,ARROZ,1.10", "2,CAFE,2.00"}, "nothing changed: no row written, catalogue generation still 2"},
        {{"1,ARROZ,1.10", "3,OLEO,3.00"}, "2 rows written (1 new, 0 changed, 1 removed): catalogue generation 3"},
    };
    TempDir dir;
    for (const Step& step : steps) {
        std::vector<std::string> lines{"barcode,description,price1"};
        lines.insert(lines.end(), step.rows.begin(), step.rows.end());
        WriteFile(dir.File("p.csv"), Lines(lines));
        const CommandResult result = RunServerCommand({"import", dir.File("p.csv"), "--catalogue", dir.File("c.db")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find("prelume-server: " + step.said + "\n"), std::string::npos) << result.err;
    }
}

}  // namespace
