// The columns of a catalogue's rows, by name and in the order an export
// writes them: the header of a CSV file, and what the row checker looks for
// in a file's header or a query's result.
#pragma once

#include <array>
#include <string_view>

namespace prelume::server {

inline constexpr std::array<std::string_view, 12> kColumnNames = {
    "barcode",      "description", "label1",      "price1",      "label2",    "price2",
    "net_quantity", "net_unit",    "promo_price", "promo_start", "promo_end", "store",
};

}  // namespace prelume::server
