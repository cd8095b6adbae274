// When a promotional price holds. A promotion's bounds are wall-clock times
// of the shop ('2026-12-01 08:00'), kept as written, so that an export gives
// them back exactly; the server's clock is turned into the shop's wall clock
// with ICU's time-zone data (the C++ library of GCC 12 has none).
#pragma once

#include "server/product/product.h"
#include "server/product/shop_time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

// The time zone of Brasília, where most of Brazil's shops keep their clocks.
inline constexpr const char* kDefaultTimeZone = "America/Sao_Paulo";

// True while `localSecond` (seconds since 1970-01-01 00:00 on the shop's
// wall clock) lies from the start up to, not including, the end.
bool PromotionRuns(const Promotion& promotion, std::int64_t localSecond);

// The shop's wall clock: the real clock, or one fixed instant for tests and
// demonstrations, read in the shop's time zone. Safe to read from many threads.
class ShopClock {
public:
    // A name from the IANA time-zone database, such as America/Manaus.
    static bool IsKnownZone(std::string_view zone);

    // Throws ServerError for a zone that IsKnownZone refuses.
    explicit ShopClock(std::string_view zone = kDefaultTimeZone, std::optional<std::int64_t> fixedUtcMs = {});
    ~ShopClock();
    ShopClock(const ShopClock&) = delete;
    ShopClock& operator=(const ShopClock&) = delete;

    // Seconds since 1970-01-01 00:00 on the shop's wall clock at `utcMs`, and now.
    std::int64_t LocalSecondAt(std::int64_t utcMs) const;
    std::int64_t LocalSecondNow() const;

private:
    struct Zone;
    std::unique_ptr<Zone> zone_;
    std::optional<std::int64_t> fixedUtcMs_;
};

}  // namespace prelume::server
