// Whether the first price of a page counts as a product found: it has to
// read as a decimal number greater than zero.
#pragma once

#include <string>
#include <string_view>

namespace prelume {

// True when `value` is exactly: an optional '+' or '-'; digits, optionally
// `decimalSeparator` and more digits, with at least one digit in all; then
// optionally 'E' or 'e', an optional sign and at least one digit; and the
// number it writes is greater than zero. Decided on the digits themselves,
// so any length and any exponent are read exactly.
bool IsPositiveNumber(std::string_view value, std::string_view decimalSeparator);

// The decimal separator of the current C locale (LC_NUMERIC), as set by
// setlocale(LC_ALL, ""); "." when the locale gives none.
std::string LocaleDecimalSeparator();

}  // namespace prelume
