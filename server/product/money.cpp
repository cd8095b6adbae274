#include "server/product/money.h"

#include "common/decimal.h"

namespace prelume::server {

namespace {

// Up to ten billion reais, far above any shelf price and far from overflow.
constexpr std::size_t kMaxIntegerDigits = 12;

// The text without zeros past its second decimal ("24.900" as "24.90").
std::string_view WithoutZerosAfterCents(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const std::size_t separator = text.find_first_of(",.");
    if (separator == std::string_view::npos) return text;
    while (text.size() > separator + 3 && text.back() == '0') text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::int64_t> ParsePrice(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);

    const std::size_t separator = text.find_first_of(",.");
    const std::string_view integer = text.substr(0, separator);
    const std::string_view fraction = separator == std::string_view::npos ? "" : text.substr(separator + 1);
    if (integer.size() + fraction.size() == 0 || integer.size() > kMaxIntegerDigits || fraction.size() > 2) {
        return std::nullopt;
    }
    const auto units = integer.empty() ? std::optional<std::int64_t>(0) : ParseDigits<std::int64_t>(integer);
    const auto cents = fraction.empty() ? std::optional<std::int64_t>(0) : ParseDigits<std::int64_t>(fraction);
    if (!units || !cents) return std::nullopt;
    return *units * 100 + (fraction.size() == 1 ? *cents * 10 : *cents);
}

std::optional<std::int64_t> ParseDatabasePrice(std::string_view text) {
    return ParsePrice(WithoutZerosAfterCents(text));
}

bool HasFractionOfCent(std::string_view text) {
    const std::string_view trimmed = WithoutZerosAfterCents(text);
    const std::size_t separator = trimmed.find_first_of(",.");
    if (separator == std::string_view::npos || trimmed.size() <= separator + 3) return false;
    return ParsePrice(trimmed.substr(0, separator + 3)) && ParseDigits<std::int64_t>(trimmed.substr(separator + 3));
}

std::string FormatPrice(std::int64_t cents, char decimalSeparator) {
    std::string text = std::to_string(cents / 100);
    const auto fraction = static_cast<int>(cents % 100);
    text += decimalSeparator;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

}  // namespace prelume::server
