#include "server/commands/pricing_flags.h"

#include "common/utf8.h"
#include "server/base/error.h"
#include "server/product/safe_text.h"

namespace prelume::server {

const char* const kPricingFlagsHelp =
    "  --scale-labels LAYOUTS   layouts of the labels that shop scales print, by commas, or\n"
    "                           'none'; 13 characters each: 2 and other digits as such,\n"
    "                           C the product's code, P the total in cents or W the weight in\n"
    "                           grams, X any digit, V the check digit (default\n"
    "                           2CCCC0PPPPPPV,2CCCCCCPPPPPV,20CCCCCWWWWWV)\n"
    "  --time-zone ZONE         the shop's time zone, for promotions (default America/Sao_Paulo)\n"
    "  --now YYYY-MM-DDTHH:MM:SSZ  a fixed clock, in UTC, instead of the real one (for tests)\n"
    "  --promotion-caption TEXT caption of a promotion's price (default 'Por')\n"
    "  --regular-caption TEXT   caption of the regular price during a promotion (default 'De')\n";

namespace {

std::string Caption(const std::optional<std::string>& text, const std::string& flag, const char* fallback) {
    if (!text) return fallback;
    if (!IsValidUtf8(*text)) throw UsageError(flag + " takes UTF-8 text");
    std::string safe = SafeText(*text);
    if (safe.empty() || safe.size() > 100) throw UsageError(flag + " takes a caption of 1 to 100 bytes");
    return safe;
}

}  // namespace

PricingOptions ReadPricingOptions(const CommandLine& line) {
    PricingOptions options;
    if (const auto layouts = line.Value("--scale-labels")) {
        try {
            options.scaleLayouts = ParseScaleLayouts(*layouts);
        } catch (const UsageError& e) {
            throw UsageError(std::string("--scale-labels: ") + e.what());
        }
    }
    const std::string zone = line.Value("--time-zone").value_or(kDefaultTimeZone);
    if (!ShopClock::IsKnownZone(zone)) {
        throw UsageError("--time-zone takes a zone of the IANA database such as America/Manaus, not '" + zone + "'");
    }
    std::optional<std::int64_t> now;
    if (const auto text = line.Value("--now")) {
        now = ParseUtcInstant(*text);
        if (!now) throw UsageError("--now takes a UTC time as 2026-12-01T11:00:00Z, not '" + *text + "'");
    }
    options.clock = std::make_shared<const ShopClock>(zone, now);
    options.promotionCaption =
        Caption(line.Value("--promotion-caption"), "--promotion-caption", kDefaultPromotionCaption);
    options.regularCaption = Caption(line.Value("--regular-caption"), "--regular-caption", kDefaultRegularCaption);
    return options;
}

}  // namespace prelume::server
