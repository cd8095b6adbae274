#include "server/pricing/promotion.h"

#include "server/base/error.h"

#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <chrono>
#include <mutex>

namespace prelume::server {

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
