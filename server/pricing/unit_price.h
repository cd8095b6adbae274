// Prices worked out from quantities: the price per kilogram, litre or unit of
// a packed product, and the total of a weighed one. Every result is rounded to
// the cent by one rule, half up: the exact amount, and where it lies exactly
// halfway between two cents, the higher one. It is the rule shop scales print
// their totals by, so the terminal shows the total the label and the checkout show.
#pragma once

#include "server/product/net_quantity.h"
#include "server/product/product.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

// What a unit price is a price of.
enum class UnitBasis { kKilogram, kLitre, kUnit };

struct UnitPrice {
    std::int64_t cents = 0;
    UnitBasis basis = UnitBasis::kUnit;
};

// The price per kilogram (g, kg), litre (ml, l) or unit (un) of an item of
// `quantity` that costs `priceCents`; nullopt when it would be absurdly large.
std::optional<UnitPrice> UnitPriceOf(std::int64_t priceCents, const NetQuantity& quantity);

// What `grams` cost at `centsPerKilogram`.
std::optional<std::int64_t> WeighedTotal(std::int64_t grams, std::int64_t centsPerKilogram);

// The weight in grams that a total stands for at `centsPerKilogram` (nullopt at
// a price of zero): exact to the gram when the price per kilogram is R$ 10,00 or more.
std::optional<std::int64_t> WeightOfTotal(std::int64_t totalCents, std::int64_t centsPerKilogram);

// "kg", "L", "un": what a unit price is written per ("R$ 37,80/kg").
std::string_view UnitSymbol(UnitBasis basis);
// The caption of a unit price on a price line: "Preço por kg".
std::string_view UnitCaption(UnitBasis basis);

}  // namespace prelume::server
