// Percent escapes ("%4A") as URLs carry them.
#pragma once

#include <string>
#include <string_view>

namespace prelume {

// The value of a hexadecimal digit in either case, or -1.
constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when `text` holds '%' followed by two hexadecimal digits.
bool HoldsPercentEscape(std::string_view text);

// Appends "%XX" (upper-case hex) for `byte`.
void AppendPercentEscape(std::string& out, unsigned char byte);

// Decodes each '%' followed by two hexadecimal digits to its byte; any other
// '%' stays as it is, and '+' stays '+'.
std::string PercentDecode(std::string_view text);

}  // namespace prelume
