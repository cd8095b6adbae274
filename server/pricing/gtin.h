// Product codes as scanners send them: GTIN check digits, and the one code
// that has two spellings, a UPC-A (12 digits) and the same number as an
// EAN-13 with a leading 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

// True for digits only, at least two, whose last is the GS1 check digit of
// the others (EAN-8, UPC-A, EAN-13, GTIN-14 alike).
bool HasGtinCheckDigit(std::string_view code);

// The other spelling of a valid UPC-A or of a valid EAN-13 that begins with
// 0; nullopt for every other code.
std::optional<std::string> OtherGtinSpelling(std::string_view code);

}  // namespace prelume::server
