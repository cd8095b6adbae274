// Whole numbers written as plain decimal digits: no sign, no blanks, no
// thousands separators, nothing after the last digit.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

#include "common/ascii.h"

namespace prelume {

// The value of `text` when it is one or more digits and fits in `T`.
template <typename T>
std::optional<T> ParseDigits(std::string_view text) {
    if (text.empty() || !IsDigit(text.front())) return std::nullopt;
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace prelume
