/*
 * Reads the flags that shape prices into a PricingOptions. Each flag has a value function that
 * parses the text or throws a UsageError naming the flag. PricingFlags hands these functions out
 * as checks and ReadPricingOptions calls them for the values, so a text that passes the check also
 * reads the same way later.
 */
#include "server/commands/pricing_flags.h"

#include "common/utf8.h"
#include "server/base/error.h"
#include "server/product/safe_text.h"

namespace prelume::server {

namespace {

// The value of each flag, read once for serve and for `config`.
std::vector<ScaleLayout> ScaleLabelsValue(const std::string& text) {
    // The parser's own message does not have to name the flag, so it is caught and thrown again
    // with the name in front.
    try {
        return ParseScaleLayouts(text);
    } catch (const UsageError& e) {
        throw UsageError(std::string("--scale-labels: ") + e.what());
    }
}

std::string TimeZoneValue(const std::string& zone) {
    if (!ShopClock::IsKnownZone(zone)) {
        throw UsageError("--time-zone takes a zone of the IANA database such as America/Manaus, not '" + zone + "'");
    }
    return zone;
}

std::int64_t NowValue(const std::string& text) {
    const std::optional<std::int64_t> now = ParseUtcInstant(text);
    if (!now) throw UsageError("--now takes a UTC time as 2026-12-01T11:00:00Z, not '" + text + "'");
    return *now;
}

// Serves two flags, hence the flag's name as a parameter for the messages. UTF-8 is checked before
// SafeText works on the text.
std::string Caption(const std::string& flag, const std::string& text) {
    if (!IsValidUtf8(text)) throw UsageError(flag + " takes UTF-8 text");
    std::string safe = SafeText(text);
    // Measured on the safe form, since that is what is returned, and in bytes: 60 times "ã" is 120
    // bytes and is refused. A text that SafeText leaves empty is refused too.
    if (safe.empty() || safe.size() > 100) throw UsageError(flag + " takes a caption of 1 to 100 bytes");
    return safe;
}

std::string CaptionOr(const CommandLine& line, const std::string& flag, const char* fallback) {
    const auto text = line.Value(flag);
    return text ? Caption(flag, *text) : fallback;
}

}  // namespace

std::vector<Flag> PricingFlags() {
    return {
        {"--scale-labels", "LAYOUTS", CheckWith<ScaleLabelsValue>,
         "layouts of the labels that shop scales print, by commas, or\n"
         "'none'; 13 characters each: 2 and other digits as such,\n"
         "C the product's code, P the total in cents or W the weight in\n"
         "grams, X any digit, V the check digit (default\n"
         "2CCCC0PPPPPPV,2CCCCCCPPPPPV,20CCCCCWWWWWV)"},
        {"--time-zone", "ZONE", CheckWith<TimeZoneValue>,
         "the shop's time zone, for promotions (default America/Sao_Paulo)"},
        {"--now", "YYYY-MM-DDTHH:MM:SSZ", CheckWith<NowValue>,
         "a fixed clock, in UTC, instead of the real one (for tests)"},
        {"--promotion-caption", "TEXT", CheckWith<Caption>, "caption of a promotion's price (default 'Por')"},
        {"--regular-caption", "TEXT", CheckWith<Caption>,
         "caption of the regular price during a promotion (default 'De')"},
    };
}

// A flag that is not given leaves the default: --scale-labels keeps what PricingOptions starts
// with, and without --now the clock gets an empty optional and follows real time.
PricingOptions ReadPricingOptions(const CommandLine& line) {
    PricingOptions options;
    if (const auto layouts = line.Value("--scale-labels")) options.scaleLayouts = ScaleLabelsValue(*layouts);
    // The default zone passes the same check, so a machine whose zone database lacks it fails here
    // rather than at the first promotion.
    const std::string zone = TimeZoneValue(line.Value("--time-zone").value_or(kDefaultTimeZone));
    std::optional<std::int64_t> now;
    if (const auto text = line.Value("--now")) now = NowValue(*text);
    options.clock = std::make_shared<const ShopClock>(zone, now);
    options.promotionCaption = CaptionOr(line, "--promotion-caption", kDefaultPromotionCaption);
    options.regularCaption = CaptionOr(line, "--regular-caption", kDefaultRegularCaption);
    return options;
}

}  // namespace prelume::server
