// One catalogue entry: what a price page shows for one barcode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace prelume::server {

// Captions of the two prices where a catalogue gives none.
inline constexpr const char* kDefaultLabel1 = "Varejo";
inline constexpr const char* kDefaultLabel2 = "Atacado";

struct Product {
    std::string barcode;
    std::string description;
    std::string label1;
    std::int64_t price1Cents = 0;
    std::string label2;
    std::optional<std::int64_t> price2Cents;  // a product may have one price only

    bool operator==(const Product&) const = default;
};

}  // namespace prelume::server
