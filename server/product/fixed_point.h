// Numbers written with a fixed number of decimals, as prices ("24,90") and
// net quantities ("1.5") are: the one reader of both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace prelume::server {

// Digits with at most `maxWholeDigits` before one ',' or '.' and at most
// `decimals` after it ("24,9", ".5", "3"), in units of the last decimal
// (ParseFixedPoint("24,9", 2, 12) is 2490); nullopt for anything else: no
// digits at all, a sign, a blank, a second separator, too many digits.
std::optional<std::int64_t> ParseFixedPoint(std::string_view text, std::size_t decimals, std::size_t maxWholeDigits);

}  // namespace prelume::server
