// The packed product table gives back exactly what was put in, for every
// kind of field, and finds each barcode among many and no other.
#include "server/catalogue/product_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using prelume::server::Product;
using prelume::server::ProductTable;

TEST(ProductTableTest, GivesBackEachProductExactly) {
    const std::vector<Product> products = {
        {"1", "A", "Varejo", 0, "Atacado", std::nullopt},
        {"7891000315507", "CAFÉ TORRADO 500G", "", 3780, "", 0},
        {"2", std::string(300, 'D'), std::string(127, 'L'), 127, std::string(128, 'M'), 128},
        {"3", "GRANDE", "V", 9'223'372'036'854'775'807LL, "W", 4'000'000'000'000LL},
        {std::string(64, '9'), "X", "V", 1, "W", -1},  // the table keeps what it is given
        {"4", "CAFÉ 500G", "V", 1890, "W", std::nullopt,
         prelume::server::NetQuantity{500000, prelume::server::NetUnit::kGram},
         prelume::server::Promotion{1590, 29'935'200, 29'944'800}},
        {"5", "LEITE", "V", 549, "W", 499, prelume::server::NetQuantity{1000, prelume::server::NetUnit::kLitre}},
        {"6", "PROMO", "V", 0, "W", std::nullopt, std::nullopt, prelume::server::Promotion{0, -1, 1}},
    };
    ProductTable table;
    for (const Product& p : products) table.Add(p);
    table.Finish();
    EXPECT_EQ(table.Size(), products.size());
    for (const Product& p : products) EXPECT_EQ(table.Find(p.barcode), p) << p.barcode;
}

TEST(ProductTableTest, FindsEveryCodeAmongManyAndNoOther) {
    ProductTable table;
    EXPECT_EQ(table.Find("1"), std::nullopt);  // empty, before and after Finish
    table.Finish();
    EXPECT_EQ(table.Find("1"), std::nullopt);

    constexpr int kCount = 100000;
    ProductTable many;
    many.Reserve(kCount / 2, 1000);  // a hint too small must still hold them all
    for (int i = 0; i < kCount; ++i) many.Add({std::to_string(i * 7), "P" + std::to_string(i), "V", i, "W", {}});
    many.Finish();
    for (int i = 0; i < kCount; ++i) {
        const auto found = many.Find(std::to_string(i * 7));
        ASSERT_TRUE(found) << i;
        ASSERT_EQ(found->description, "P" + std::to_string(i));
        ASSERT_EQ(found->price1Cents, i);
        ASSERT_EQ(many.Find(std::to_string(i * 7 + 1)), std::nullopt) << i;
    }
    EXPECT_EQ(many.Find(""), std::nullopt);
    EXPECT_EQ(many.Find("0 "), std::nullopt);
    // Packed: far below the quarter kilobyte a product takes as objects in a hash map.
    EXPECT_LT(many.Bytes(), static_cast<std::size_t>(kCount) * 64);
}

}  // namespace
