// The shop's time texts: wall-clock times of the shop ('2026-12-01 08:00'),
// as a promotion's bounds are written, and instants in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

// 'YYYY-MM-DD HH:MM' (or with 'T' for the space) as minutes since
// 1970-01-01 00:00; nullopt for anything else, an impossible date among them.
std::optional<std::int64_t> ParseLocalMinute(std::string_view text);
// The form ParseLocalMinute reads: '2026-12-01 08:00'.
std::string FormatLocalMinute(std::int64_t minute);

// 'YYYY-MM-DDTHH:MM:SSZ', an instant in UTC, as milliseconds since 1970.
std::optional<std::int64_t> ParseUtcInstant(std::string_view text);

}  // namespace prelume::server
