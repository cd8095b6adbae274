// A chain's catalogue with rows of its stores: a store answers a barcode with
// its own row where it has one, else with the chain's, as the catalogue file
// answers and as the snapshot that serve answers from does, for its own store
// and for any other.
#include "server/catalogue/snapshot_catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using prelume::server::Catalogue;
using prelume::server::LoadMode;
using prelume::server::Product;
using prelume::server::SnapshotCatalogue;
using prelume::server::SqliteCatalogue;
using namespace prelume::test;

Product Row(std::string barcode, std::string description, std::int64_t price, std::string store) {
    Product p{std::move(barcode), std::move(description), "Varejo", price, "Atacado", std::nullopt};
    p.store = std::move(store);
    return p;
}

// In the order a catalogue gives them back: barcode, then the chain's row, then the stores'.
const std::vector<Product> kRows = {
    Row("1", "SÓ DA REDE", 100, ""),            // 0: the chain's only
    Row("2", "SÓ DA LOJA 1", 200, "loja-1"),    // 1: one store's only
    Row("3", "DA REDE", 300, ""),               // 2: the chain's and two stores'
    Row("3", "DA LOJA 1", 310, "loja-1"),       // 3
    Row("3", "DA LOJA 10", 330, "loja-10"),     // 4: a name that begins with another's
    Row("30", "OUTRO CÓDIGO", 3000, "loja-1"),  // 5: a code that begins with another's
};

struct FindCase {
    std::string barcode;
    std::string store;
    std::optional<std::size_t> row;  // in kRows; none: not found
};

const FindCase kFindCases[] = {
    {"1", "", 0},
    {"1", "loja-1", 0},
    {"2", "", std::nullopt},
    {"2", "loja-1", 1},
    {"2", "loja-10", std::nullopt},
    {"3", "", 2},
    {"3", "loja-1", 3},
    {"3", "loja-10", 4},
    {"3", "loja-9", 2},
    {"3", "LOJA-1", 2},
    {"30", "loja-1", 5},
    {"30", "", std::nullopt},
    {"4", "loja-1", std::nullopt},
};

// Writes kRows in reverse, so that the order given back is the catalogue's own.
void WriteRows(const std::string& path) { WriteCatalogue(path, std::vector<Product>(kRows.rbegin(), kRows.rend())); }

// The catalogue file itself (no store), or a snapshot of it for one store.
struct Reader {
    std::string name;
    std::optional<std::string> snapshotStore;
    std::size_t served;  // what Count gives: the file's rows, a snapshot's barcodes
};

void PrintTo(const Reader& r, std::ostream* os) { *os << r.name; }

class StoreRowsTest : public testing::TestWithParam<Reader> {
protected:
    void SetUp() override {
        WriteRows(dir_.File("c.db"));
        file_ = std::make_unique<SqliteCatalogue>(dir_.File("c.db"), SqliteCatalogue::Open::kExisting);
        if (GetParam().snapshotStore) {
            SnapshotCatalogue::Options options;
            options.store = *GetParam().snapshotStore;
            snapshot_ = std::make_unique<SnapshotCatalogue>(*file_, options);
        }
    }
    Catalogue& Subject() { return snapshot_ ? static_cast<Catalogue&>(*snapshot_) : *file_; }

    TempDir dir_;
    std::unique_ptr<SqliteCatalogue> file_;
    std::unique_ptr<SnapshotCatalogue> snapshot_;
};

TEST_P(StoreRowsTest, EachStoreFindsItsOwnRowElseTheChains) {
    for (const FindCase& c : kFindCases) {
        SCOPED_TRACE("barcode '" + c.barcode + "', store '" + c.store + "'");
        const std::optional<Product> found = Subject().Find(c.barcode, c.store);
        EXPECT_EQ(found, c.row ? std::optional(kRows[*c.row]) : std::nullopt);
    }
}

TEST_P(StoreRowsTest, GivesEveryRowInOrderAndCountsWhatItServes) {
    std::vector<Product> rows;
    Subject().ForEach([&](const Product& p) { rows.push_back(p); });
    EXPECT_EQ(rows, kRows);
    EXPECT_EQ(Subject().Count(), GetParam().served);
}

INSTANTIATE_TEST_SUITE_P(Readers, StoreRowsTest,
                         testing::Values(Reader{"File", std::nullopt, 6},
                                         Reader{"SnapshotOfTheChain", std::string(), 2},  // 1, 3
                                         Reader{"SnapshotOfLoja1", "loja-1", 4},          // 1, 2, 3, 30
                                         Reader{"SnapshotOfLoja10", "loja-10", 2},        // 1, 3
                                         Reader{"SnapshotOfAStoreWithoutRows", "loja-9", 2}),
                         [](const auto& info) { return info.param.name; });

// A load replaces or merges rows by barcode and store: the same barcode for
// two stores is two rows, the same barcode and store twice in one load is
// refused, and a merge of one store's row leaves the chain's and the other
// stores' as they were. A snapshot serves what a load through it wrote.
TEST(StoreLoadTest, RowsAreKeptByBarcodeAndStore) {
    TempDir dir;
    SqliteCatalogue file(dir.File("c.db"), SqliteCatalogue::Open::kCreateIfMissing);
    SnapshotCatalogue::Options options;
    options.store = "loja-1";
    SnapshotCatalogue snapshot(file, options);
    snapshot.Load(LoadMode::kReplace, {"import", "test"}, [&](const Catalogue::Put& put) {
        EXPECT_TRUE(put(kRows[2]));
        EXPECT_TRUE(put(kRows[3]));
        EXPECT_TRUE(put(kRows[4]));
        EXPECT_FALSE(put(Row("3", "DE NOVO", 1, "loja-1")));
        EXPECT_FALSE(put(Row("3", "DE NOVO", 1, "")));
    });
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), (std::vector<Product>{kRows[2], kRows[3], kRows[4]}));
    EXPECT_EQ(snapshot.Find("3", "loja-1"), kRows[3]);

    const Product changed = Row("3", "DA LOJA 1, NOVO PREÇO", 315, "loja-1");
    snapshot.Load(LoadMode::kMerge, {"import", "test"}, [&](const Catalogue::Put& put) {
        EXPECT_TRUE(put(changed));
        EXPECT_TRUE(put(kRows[0]));
    });
    EXPECT_EQ(ReadCatalogue(dir.File("c.db")), (std::vector<Product>{kRows[0], kRows[2], changed, kRows[4]}));
    EXPECT_EQ(snapshot.Find("3", "loja-1"), changed);
    EXPECT_EQ(snapshot.Find("1", "loja-1"), kRows[0]);
    EXPECT_EQ(snapshot.Find("3", "loja-10"), kRows[4]);
}

}  // namespace
