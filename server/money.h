// Prices as integer cents: read from a catalogue file, written onto a page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

// Reads '24,90', '24.90', '24,9', '24' or ',5' (blanks around it allowed) as
// cents. Refuses signs, thousands separators, more than two decimals and
// anything that is not a plain amount: those are errors in the file, and a
// guess could put a wrong price on the shelf.
std::optional<std::int64_t> ParsePrice(std::string_view text);

// '24,90' for 2490 with ',' as separator; always two decimals.
std::string FormatPrice(std::int64_t cents, char decimalSeparator);

}  // namespace prelume::server
