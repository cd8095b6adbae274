// One catalogue entry: what a price page shows for one barcode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace prelume::server {

// Captions of the two prices where a catalogue gives none.
inline constexpr const char* kDefaultLabel1 = "Varejo";
inline constexpr const char* kDefaultLabel2 = "Atacado";

// The unit a product's net quantity is given in.
enum class NetUnit { kGram, kKilogram, kMillilitre, kLitre, kUnit };

// The net quantity of one item, as on its package: 500 g, 1,5 l, 12 un.
struct NetQuantity {
    std::int64_t milli = 0;  // the quantity in thousandths of `unit`: 500 g is 500000
    NetUnit unit = NetUnit::kUnit;

    bool operator==(const NetQuantity&) const = default;
};

// A promotional price from `start` up to, not including, `end`: minutes
// since 1970-01-01 00:00 on the shop's wall clock (its time zone, not UTC).
struct Promotion {
    std::int64_t priceCents = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator==(const Promotion&) const = default;
};

struct Product {
    std::string barcode;
    std::string description;
    std::string label1;
    std::int64_t price1Cents = 0;
    std::string label2;
    std::optional<std::int64_t> price2Cents{};  // a product may have one price only
    std::optional<NetQuantity> netQuantity{};   // gives the unit price
    std::optional<Promotion> promotion{};
    // The store this row is for; "" for the chain's row, which every store
    // without a row of its own answers with. A catalogue holds one row per
    // barcode and store.
    std::string store{};

    bool operator==(const Product&) const = default;
};

}  // namespace prelume::server
