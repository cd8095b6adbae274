#include "server/pricing/unit_price.h"

#include "common/ascii.h"
#include "common/decimal.h"

namespace prelume::server {

namespace {

// Far above any shelf price; keeps every product below within 128 bits.
constexpr std::int64_t kMaxCents = 99'999'999'999'999;
constexpr std::size_t kMaxQuantityDigits = 7;

using Wide = unsigned __int128;

// numerator / denominator to the nearest whole number, halves up.
std::optional<std::int64_t> RoundedQuotient(Wide numerator, Wide denominator) {
    if (denominator == 0) return std::nullopt;
    const Wide quotient = (numerator + denominator / 2) / denominator;
    if (quotient > static_cast<Wide>(kMaxCents)) return std::nullopt;
    return static_cast<std::int64_t>(quotient);
}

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

std::optional<UnitPrice> UnitPriceOf(std::int64_t priceCents, const NetQuantity& quantity) {
    if (priceCents < 0 || quantity.milli <= 0) return std::nullopt;
    // Thousandths of a gram, of a millilitre or of a unit.
    Wide base = static_cast<Wide>(quantity.milli);
    Wide per = 1000;  // thousandths in one unit of the basis
    UnitBasis basis = UnitBasis::kUnit;
    switch (quantity.unit) {
        case NetUnit::kKilogram: base *= 1000; [[fallthrough]];
        case NetUnit::kGram:
            per = 1000 * 1000;
            basis = UnitBasis::kKilogram;
            break;
        case NetUnit::kLitre: base *= 1000; [[fallthrough]];
        case NetUnit::kMillilitre:
            per = 1000 * 1000;
            basis = UnitBasis::kLitre;
            break;
        case NetUnit::kUnit: break;
    }
    const auto cents = RoundedQuotient(static_cast<Wide>(priceCents) * per, base);
    if (!cents) return std::nullopt;
    return UnitPrice{*cents, basis};
}

std::optional<std::int64_t> WeighedTotal(std::int64_t grams, std::int64_t centsPerKilogram) {
    if (grams < 0 || centsPerKilogram < 0) return std::nullopt;
    return RoundedQuotient(static_cast<Wide>(grams) * static_cast<Wide>(centsPerKilogram), 1000);
}

std::optional<std::int64_t> WeightOfTotal(std::int64_t totalCents, std::int64_t centsPerKilogram) {
    if (totalCents < 0 || centsPerKilogram <= 0) return std::nullopt;
    return RoundedQuotient(static_cast<Wide>(totalCents) * 1000, static_cast<Wide>(centsPerKilogram));
}

std::string_view UnitSymbol(UnitBasis basis) {
    switch (basis) {
        case UnitBasis::kKilogram: return "kg";
        case UnitBasis::kLitre: return "L";
        case UnitBasis::kUnit: break;
    }
    return "un";
}

std::string_view UnitCaption(UnitBasis basis) {
    switch (basis) {
        case UnitBasis::kKilogram: return "Preço por kg";
        case UnitBasis::kLitre: return "Preço por litro";
        case UnitBasis::kUnit: break;
    }
    return "Preço por unidade";
}

}  // namespace prelume::server
