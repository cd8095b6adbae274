#include "server/pricing/promotion.h"

#include "common/decimal.h"
#include "server/base/error.h"

#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <chrono>
#include <mutex>

namespace prelume::server {

namespace {

std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    return ParseDigits<int>(text.substr(at, count));
}

// Days since 1970-01-01 of a valid date in the years 1970 to 9999.
std::optional<std::int64_t> DayNumber(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    if (!year || !month || !day || *year < 1970) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date).time_since_epoch().count();
}

// Seconds into the day of 'HH:MM' or 'HH:MM:SS'.
std::optional<std::int64_t> TimeOfDay(std::string_view text, bool withSeconds) {
    if (text.size() != (withSeconds ? 8u : 5u) || text[2] != ':' || (withSeconds && text[5] != ':')) {
        return std::nullopt;
    }
    const auto hour = Digits(text, 0, 2);
    const auto minute = Digits(text, 3, 2);
    const auto second = withSeconds ? Digits(text, 6, 2) : std::optional<int>(0);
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
    return *day * 24 * 60 + *second / 60;
}

std::string FormatLocalMinute(std::int64_t minute) {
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
    return (*day * 24 * 3600 + *second) * 1000;
}

bool PromotionRuns(const Promotion& promotion, std::int64_t localSecond) {
    return promotion.start * 60 <= localSecond && localSecond < promotion.end * 60;
}

struct ShopClock::Zone {
    std::unique_ptr<icu::TimeZone> zone;
    std::mutex mutex;  // ICU's time zones are not documented as safe to share between threads
};

bool ShopClock::IsKnownZone(std::string_view zone) {
    const std::unique_ptr<icu::TimeZone> tz(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), zone.size()))));
    icu::UnicodeString id;
    // An unknown name gives the zone "Etc/Unknown", which runs on UTC.
    return tz && tz->getID(id) != icu::UnicodeString::fromUTF8(UCAL_UNKNOWN_ZONE_ID);
}

ShopClock::ShopClock(std::string_view zone, std::optional<std::int64_t> fixedUtcMs)
    : zone_(std::make_unique<Zone>()), fixedUtcMs_(fixedUtcMs) {
    if (!IsKnownZone(zone)) throw ServerError("unknown time zone '" + std::string(zone) + "'");
    zone_->zone.reset(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), zone.size()))));
}

ShopClock::~ShopClock() = default;

std::int64_t ShopClock::LocalSecondAt(std::int64_t utcMs) const {
    std::int32_t raw = 0;
    std::int32_t daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    {
        const std::lock_guard lock(zone_->mutex);
        zone_->zone->getOffset(static_cast<UDate>(utcMs), false, raw, daylight, status);
    }
    if (U_FAILURE(status)) raw = daylight = 0;
    const std::int64_t localMs = utcMs + raw + daylight;
    return localMs >= 0 ? localMs / 1000 : (localMs - 999) / 1000;
}

std::int64_t ShopClock::LocalSecondNow() const {
    if (fixedUtcMs_) return LocalSecondAt(*fixedUtcMs_);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return LocalSecondAt(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace prelume::server
