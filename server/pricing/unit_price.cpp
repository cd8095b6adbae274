/*
 * Computes prices and weights as one integer division, with no floating point. The public
 * functions refuse out-of-range input, build a numerator and denominator in matching units, and
 * leave rounding and the upper limit to RoundedQuotient.
 */
#include "server/pricing/unit_price.h"

namespace prelume::server {

namespace {

// Far above any shelf price; keeps every product below within 128 bits.
constexpr std::int64_t kMaxCents = 99'999'999'999'999;

using Wide = unsigned __int128;

// numerator / denominator to the nearest whole number, halves up.
std::optional<std::int64_t> RoundedQuotient(Wide numerator, Wide denominator) {
    if (denominator == 0) return std::nullopt;
    // Adding half the denominator before the truncating division rounds halves up: 5 / 2 becomes
    // (5 + 1) / 2 = 3.
    const Wide quotient = (numerator + denominator / 2) / denominator;
    // Tested while still 128 bits wide, so the narrowing cast cannot lose digits.
    if (quotient > static_cast<Wide>(kMaxCents)) return std::nullopt;
    return static_cast<std::int64_t>(quotient);
}

}  // namespace

std::optional<UnitPrice> UnitPriceOf(std::int64_t priceCents, const NetQuantity& quantity) {
    // Must precede the casts to unsigned, which would turn a negative number into a huge one.
    if (priceCents < 0 || quantity.milli <= 0) return std::nullopt;
    // Thousandths of a gram, of a millilitre or of a unit.
    Wide base = static_cast<Wide>(quantity.milli);
    Wide per = 1000;  // thousandths in one unit of the basis
    UnitBasis basis = UnitBasis::kUnit;
    switch (quantity.unit) {
        // Kilograms become thousandths of a gram, then share the gram case: 1.5 kg is 1500 milli,
        // so base is 1500000.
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
    // 500 g at 1890 cents is 1890 * 1000000 / 500000 = 3780 cents per kilogram.
    const auto cents = RoundedQuotient(static_cast<Wide>(priceCents) * per, base);
    if (!cents) return std::nullopt;
    return UnitPrice{*cents, basis};
}

std::optional<std::int64_t> WeighedTotal(std::int64_t grams, std::int64_t centsPerKilogram) {
    if (grams < 0 || centsPerKilogram < 0) return std::nullopt;
    // 284 g at 3780 cents per kilogram is 1073520 / 1000, rounded to 1074 cents.
    return RoundedQuotient(static_cast<Wide>(grams) * static_cast<Wide>(centsPerKilogram), 1000);
}

std::optional<std::int64_t> WeightOfTotal(std::int64_t totalCents, std::int64_t centsPerKilogram) {
    if (totalCents < 0 || centsPerKilogram <= 0) return std::nullopt;
    // Inverts WeighedTotal only as finely as a cent allows: at 500 cents per kilogram, 101 g costs
    // 51 cents, which reads back as 102 g.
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
