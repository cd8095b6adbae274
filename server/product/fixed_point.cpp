/*
 * Reads a decimal text as a scaled integer by parsing the digits on either side of the first
 * separator separately. A second separator stays in the fraction, where ParseDigits refuses it.
 */
#include "server/product/fixed_point.h"

#include "common/decimal.h"

namespace prelume::server {

std::optional<std::int64_t> ParseFixedPoint(std::string_view text, std::size_t decimals, std::size_t maxWholeDigits) {
    const std::size_t separator = text.find_first_of(",.");
    const std::string_view whole = text.substr(0, separator);
    const std::string_view fraction = separator == std::string_view::npos ? "" : text.substr(separator + 1);
    if (whole.size() + fraction.size() == 0 || whole.size() > maxWholeDigits || fraction.size() > decimals) {
        return std::nullopt;
    }
    const auto units = whole.empty() ? std::optional<std::int64_t>(0) : ParseDigits<std::int64_t>(whole);
    auto parts = fraction.empty() ? std::optional<std::int64_t>(0) : ParseDigits<std::int64_t>(fraction);
    if (!units || !parts) return std::nullopt;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < decimals; ++i) scale *= 10;
    // Pads a short fraction to full scale: with two decimals, "24,9" has parts 9, then 90, giving
    // 24 * 100 + 90 = 2490.
    for (std::size_t i = fraction.size(); i < decimals; ++i) *parts *= 10;
    return *units * scale + *parts;
}

}  // namespace prelume::server
