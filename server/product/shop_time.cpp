/*
 * Parses fixed-width date and time texts into counts since 1970, and formats minutes back.
 * DayNumber and TimeOfDay check the two halves, and the public functions check the total length
 * and the characters that join them. No time zone is applied: a local minute stays wall-clock
 * time.
 */
#include "server/product/shop_time.h"

#include "common/decimal.h"

#include <chrono>

namespace prelume::server {

namespace {

std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    return ParseDigits<int>(text.substr(at, count));
}

// Days since 1970-01-01 of a valid date in the years 1970 to 9999.
std::optional<std::int64_t> DayNumber(std::string_view text) {
    // The exact length and dash positions make the fixed offsets below valid.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    // Refusing years before 1970 keeps the counts from going negative.
    if (!year || !month || !day || *year < 1970) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Catches what the digit checks let through, such as month 13 or 30 February, before the
    // conversion to days.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date).time_since_epoch().count();
}

// Seconds into the day of 'HH:MM' or 'HH:MM:SS'.
std::optional<std::int64_t> TimeOfDay(std::string_view text, bool withSeconds) {
    // The length is tested first, so the separators can be indexed even for short texts.
    if (text.size() != (withSeconds ? 8u : 5u) || text[2] != ':' || (withSeconds && text[5] != ':')) {
        return std::nullopt;
    }
    const auto hour = Digits(text, 0, 2);
    const auto minute = Digits(text, 3, 2);
    const auto second = withSeconds ? Digits(text, 6, 2) : std::optional<int>(0);
    // 24:00 and a leap second written as :60 are refused.
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return *hour * 3600 + *minute * 60 + *second;
}

std::string TwoDigits(unsigned value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::optional<std::int64_t> ParseLocalMinute(std::string_view text) {
    if (text.size() != 16 || (text[10] != ' ' && text[10] != 'T')) return std::nullopt;
    const auto day = DayNumber(text.substr(0, 10));
    const auto second = TimeOfDay(text.substr(11), false);
    if (!day || !second) return std::nullopt;
    // Exact, since the seconds are zero here: 1970-01-02 08:00 is 1440 + 28800 / 60 = 1920.
    return *day * 24 * 60 + *second / 60;
}

std::string FormatLocalMinute(std::int64_t minute) {
    // `minute` must not be negative, because division truncates toward zero and would pick the
    // wrong day. 1920 gives day 1 and 480 minutes into it, 08:00.
    const std::chrono::sys_days day{std::chrono::days(minute / (24 * 60))};
    const std::chrono::year_month_day date(day);
    const auto inDay = static_cast<unsigned>(minute % (24 * 60));
    return std::to_string(static_cast<int>(date.year())) + "-" + TwoDigits(static_cast<unsigned>(date.month())) + "-" +
           TwoDigits(static_cast<unsigned>(date.day())) + " " + TwoDigits(inDay / 60) + ":" + TwoDigits(inDay % 60);
}

std::optional<std::int64_t> ParseUtcInstant(std::string_view text) {
    if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z') return std::nullopt;
    const auto day = DayNumber(text.substr(0, 10));
    const auto second = TimeOfDay(text.substr(11, 8), true);
    if (!day || !second) return std::nullopt;
    // Milliseconds, unlike the minutes of ParseLocalMinute: 1970-01-02T00:00:01Z is 86401000.
    return (*day * 24 * 3600 + *second) * 1000;
}

}  // namespace prelume::server
