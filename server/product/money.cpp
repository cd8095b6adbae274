/*
 * Converts between price texts and integer cents, leaving the digits to ParseFixedPoint. Database
 * texts first lose surplus zeros, so the strict file rule of two decimals can then apply to them.
 */
#include "server/product/money.h"

#include "common/ascii.h"
#include "common/decimal.h"
#include "server/product/fixed_point.h"

namespace prelume::server {

namespace {

// Up to ten billion reais, far above any shelf price and far from overflow.
constexpr std::size_t kMaxIntegerDigits = 12;

// The text without zeros past its second decimal ("24.900" as "24.90").
std::string_view WithoutZerosAfterCents(std::string_view text) {
    text = TrimSpacesAndTabs(text);
    const std::size_t separator = text.find_first_of(",.");
    // Without a separator the trailing zeros belong to the whole amount, so "2400" must keep them.
    if (separator == std::string_view::npos) return text;
    while (text.size() > separator + 3 && text.back() == '0') text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::int64_t> ParsePrice(std::string_view text) {
    return ParseFixedPoint(TrimSpacesAndTabs(text), 2, kMaxIntegerDigits);
}

std::optional<std::int64_t> ParseDatabasePrice(std::string_view text) {
    return ParsePrice(WithoutZerosAfterCents(text));
}

bool HasFractionOfCent(std::string_view text) {
    const std::string_view trimmed = WithoutZerosAfterCents(text);
    const std::size_t separator = trimmed.find_first_of(",.");
    if (separator == std::string_view::npos || trimmed.size() <= separator + 3) return false;
    // Both halves must parse, so malformed text is not taken for a fraction of a cent: "24.905"
    // splits into "24.90" and "5".
    return ParsePrice(trimmed.substr(0, separator + 3)) && ParseDigits<std::int64_t>(trimmed.substr(separator + 3));
}

std::string FormatPrice(std::int64_t cents, char decimalSeparator) {
    std::string text = std::to_string(cents / 100);
    // `cents` must not be negative, since the digits are made by adding to '0'. 5 cents gives
    // "0,05".
    const auto fraction = static_cast<int>(cents % 100);
    text += decimalSeparator;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

}  // namespace prelume::server
