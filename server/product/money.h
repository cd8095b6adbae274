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

// A price as a database writes its numeric types: like ParsePrice, and zeros
// after the cents are allowed ("24.900" from numeric(10,3), "24.9000" from a
// division). A file's "24.900" stays refused, since there it may be a
// thousands separator.
std::optional<std::int64_t> ParseDatabasePrice(std::string_view text);

// True for an amount with a nonzero digit after the cents ("24.905").
bool HasFractionOfCent(std::string_view text);

// '24,90' for 2490 with ',' as separator; always two decimals.
std::string FormatPrice(std::int64_t cents, char decimalSeparator);

}  // namespace prelume::server
