#include "server/product/net_quantity.h"

#include "common/ascii.h"
#include "common/decimal.h"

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
    text = Trim(text);
    const std::size_t separator = text.find_first_of(",.");
    const std::string_view whole = text.substr(0, separator);
    const std::string_view fraction = separator == std::string_view::npos ? "" : text.substr(separator + 1);
    if (whole.size() + fraction.size() == 0 || whole.size() > kMaxQuantityDigits || fraction.size() > 3) {
        return std::nullopt;
    }
    const auto units = whole.empty() ? std::optional<std::int64_t>(0) : ParseDigits<std::int64_t>(whole);
    auto thousandths = fraction.empty() ? std::optional<std::int64_t>(0) : ParseDigits<std::int64_t>(fraction);
    if (!units || !thousandths) return std::nullopt;
    for (std::size_t i = fraction.size(); i < 3; ++i) *thousandths *= 10;
    const std::int64_t milli = *units * 1000 + *thousandths;
    if (milli == 0) return std::nullopt;
    return milli;
}

std::string FormatQuantity(std::int64_t milli, char decimalSeparator) {
    std::string text = std::to_string(milli / 1000);
    std::int64_t fraction = milli % 1000;
    if (fraction == 0) return text;
    int digits = 3;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    std::string decimals = std::to_string(fraction);
    text += decimalSeparator;
    text += std::string(static_cast<std::size_t>(digits) - decimals.size(), '0') + decimals;
    return text;
}

}  // namespace prelume::server
