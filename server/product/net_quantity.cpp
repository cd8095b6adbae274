/*
 * Maps unit names to NetUnit and back, and amounts to thousandths and back. Amounts share
 * ParseFixedPoint with prices, but with three decimals and zero refused.
 */
#include "server/product/net_quantity.h"

#include "common/ascii.h"
#include "server/product/fixed_point.h"

namespace prelume::server {

namespace {

constexpr std::size_t kMaxQuantityDigits = 7;

}  // namespace

std::optional<NetUnit> ParseNetUnit(std::string_view text) {
    const std::string name = LowerAscii(Trim(text));
    if (name == "g") return NetUnit::kGram;
    if (name == "kg") return NetUnit::kKilogram;
    if (name == "ml") return NetUnit::kMillilitre;
    if (name == "l") return NetUnit::kLitre;
    if (name == "un") return NetUnit::kUnit;
    return std::nullopt;
}

std::string_view NetUnitName(NetUnit unit) {
    switch (unit) {
        case NetUnit::kGram: return "g";
        case NetUnit::kKilogram: return "kg";
        case NetUnit::kMillilitre: return "ml";
        case NetUnit::kLitre: return "l";
        case NetUnit::kUnit: break;
    }
    return "un";
}

std::optional<std::int64_t> ParseQuantityMilli(std::string_view text) {
    const std::optional<std::int64_t> milli = ParseFixedPoint(Trim(text), 3, kMaxQuantityDigits);
    // An empty optional does not equal 0, so a failed parse passes this test and is returned as
    // nullopt below.
    if (milli == 0) return std::nullopt;
    return milli;
}

std::string FormatQuantity(std::int64_t milli, char decimalSeparator) {
    std::string text = std::to_string(milli / 1000);
    std::int64_t fraction = milli % 1000;
    // Whole amounts must leave here, because the loop below would never end on a zero fraction.
    if (fraction == 0) return text;
    int digits = 3;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    std::string decimals = std::to_string(fraction);
    text += decimalSeparator;
    // Restores the leading zeros that the number lost: 1050 has fraction 50, cut to 5 with two
    // digits left, so one zero is added and the result is "1.05".
    text += std::string(static_cast<std::size_t>(digits) - decimals.size(), '0') + decimals;
    return text;
}

}  // namespace prelume::server
