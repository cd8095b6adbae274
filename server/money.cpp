#include "money.h"

namespace prelume::server {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Up to ten billion reais, far above any shelf price and far from overflow.
constexpr std::size_t kMaxIntegerDigits = 12;

}  // namespace

std::optional<std::int64_t> ParsePrice(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);

    std::size_t i = 0;
    std::int64_t units = 0;
    std::size_t integer_digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        if (++integer_digits > kMaxIntegerDigits) return std::nullopt;
        units = units * 10 + (text[i] - '0');
        ++i;
    }
    std::int64_t cents = 0;
    std::size_t fraction_digits = 0;
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            if (++fraction_digits > 2) return std::nullopt;
            cents = cents * 10 + (text[i] - '0');
            ++i;
        }
        if (fraction_digits == 1) cents *= 10;
    }
    if (i != text.size() || integer_digits + fraction_digits == 0) return std::nullopt;
    return units * 100 + cents;
}

std::string FormatPrice(std::int64_t cents, char decimal_separator) {
    std::string text = std::to_string(cents / 100);
    const auto fraction = static_cast<int>(cents % 100);
    text += decimal_separator;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

}  // namespace prelume::server
