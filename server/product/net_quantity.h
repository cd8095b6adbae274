// A packed product's net quantity as written in a catalogue's rows: its unit
// ('kg', 'ml', ...) and its amount ('1,5').
#pragma once

#include "server/product/product.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

// 'g', 'kg', 'ml', 'l', 'un', in any case; nullopt for anything else.
std::optional<NetUnit> ParseNetUnit(std::string_view text);
// The name ParseNetUnit reads: 'g', 'kg', 'ml', 'l', 'un'.
std::string_view NetUnitName(NetUnit unit);

// A net quantity written as '500', '1,5' or '0.125' (at most three decimals,
// at most seven whole digits, above zero) in thousandths; nullopt otherwise.
std::optional<std::int64_t> ParseQuantityMilli(std::string_view text);
// The shortest form ParseQuantityMilli reads back, with '.': '500', '1.5'.
std::string FormatQuantity(std::int64_t milli, char decimalSeparator);

}  // namespace prelume::server
