// A load's products are held aside and written in key order, many to a
// statement: whatever order they come in and however many there are, the
// catalogue ends up with exactly them, and a repeated key is refused at once.
#include "server/catalogue/sorted_load.h"
#include "server/catalogue/sqlite_catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using prelume::server::Catalogue;
using prelume::server::LoadMode;
using prelume::server::NetQuantity;
using prelume::server::NetUnit;
using prelume::server::Product;
using prelume::server::Promotion;
using prelume::server::SortedLoad;
using prelume::server::SqliteCatalogue;
using prelume::test::TempDir;

Product Item(std::string barcode, std::string store = "") {
    Product p{barcode, "ITEM " + barcode + " " + store, "V", 100, "W", std::nullopt};
    p.store = std::move(store);
    return p;
}

bool KeyOrder(const Product& a, const Product& b) {
    return std::tie(a.barcode, a.store) < std::tie(b.barcode, b.store);
}

// Keys whose order the first sixteen bytes do not settle (longer codes with a
// common start, a code that is the start of another) and one code for
// several stores, with every kind of field, in scrambled order.
std::vector<Product> Tricky() {
    std::vector<Product> products = {
        Item("1"),
        Item("10"),
        Item("1", "loja-1"),
        Item("1", "loja-10"),
        Item("1", "loja-2"),
        Item("2"),
        Item("12345678901234567890"),
        Item("12345678901234567891"),
        Item("1234567890123456789"),
        Item("1234567890123456"),
        Item("12345678901234567", "a"),
        Item("12345678901234567"),
        Item(std::string(64, '9')),
        Item(std::string(63, '9') + "8"),
    };
    products[1].netQuantity = NetQuantity{500000, NetUnit::kGram};
    products[2].promotion = Promotion{90, 29'935'200, 29'944'800};
    products[3].price2Cents = 0;
    products[4].description = "CAFÉ TORRADO 500G";
    std::mt19937 random(7);
    std::shuffle(products.begin(), products.end(), random);
    return products;
}

std::vector<Product> InOrder(std::vector<Product> products) {
    std::sort(products.begin(), products.end(), KeyOrder);
    return products;
}

TEST(SortedLoadTest, GivesBackEveryProductInKeyOrder) {
    for (const std::size_t count : {0, 1, 2, 1000, 20000}) {
        // 2: the tricky keys alone; 1000 and more: among many others.
        std::vector<Product> products = count == 2 || count >= 1000 ? Tricky() : std::vector<Product>();
        for (std::size_t i = 0; i < count && count != 2; ++i) {
            products.push_back(Item("8" + std::to_string(i * 7919 % 100003)));
        }
        SortedLoad load;
        for (const Product& p : products) ASSERT_TRUE(load.Add(p)) << p.barcode << " / " << p.store;
        EXPECT_EQ(load.Size(), products.size());
        std::vector<Product> out;
        load.ForEachInOrder([&](const Product& p) { out.push_back(p); });
        EXPECT_EQ(out, InOrder(products)) << count;
    }
}

TEST(SortedLoadTest, RefusesARepeatedKeyAndKeepsTheFirst) {
    SortedLoad load;
    for (const Product& p : Tricky()) ASSERT_TRUE(load.Add(p));
    Product again = Item("1", "loja-10");
    again.description = "SECOND";
    EXPECT_FALSE(load.Add(again));
    EXPECT_FALSE(load.Add(Item("12345678901234567890")));
    EXPECT_TRUE(load.Add(Item("12345678901234567890", "loja-1")));  // another store
    std::vector<Product> out;
    load.ForEachInOrder([&](const Product& p) { out.push_back(p); });
    ASSERT_EQ(out.size(), Tricky().size() + 1);
    for (const Product& p : out) EXPECT_NE(p.description, "SECOND");
}

// Through the catalogue file: the counts around the statement's batch of
// rows, in replace and in merge mode.
TEST(SortedLoadTest, CatalogueHoldsExactlyWhatWasLoadedAtEveryCount) {
    TempDir dir;
    const std::string path = dir.File("c.db");
    for (const std::size_t count : {0, 1, 63, 64, 65, 128, 200}) {
        std::vector<Product> products;
        for (std::size_t i = 0; i < count; ++i) products.push_back(Item(std::to_string((i * 37) % 1009), "s"));
        std::vector<Product> stored = products;
        {
            SqliteCatalogue catalogue(path, SqliteCatalogue::Open::kCreateIfMissing);
            catalogue.Load(LoadMode::kReplace, {"import", "test"}, [&](const Catalogue::Put& put) {
                for (const Product& p : products) ASSERT_TRUE(put(p));
                if (!products.empty()) {
                    EXPECT_FALSE(put(products.front()));
                }
            });
            EXPECT_EQ(prelume::test::ReadCatalogue(path), InOrder(stored)) << count;
            // A merge of the chain's rows adds them beside the stores' and keeps the rest.
            std::vector<Product> chain;
            for (std::size_t i = 0; i < count; i += 2) chain.push_back(Item(products[i].barcode));
            catalogue.Load(LoadMode::kMerge, {"import", "test"}, [&](const Catalogue::Put& put) {
                for (const Product& p : chain) ASSERT_TRUE(put(p));
            });
            stored.insert(stored.end(), chain.begin(), chain.end());
            EXPECT_EQ(catalogue.Count(), stored.size()) << count;
        }
        EXPECT_EQ(prelume::test::ReadCatalogue(path), InOrder(stored)) << count;
    }
}

}  // namespace
