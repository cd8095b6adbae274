// What a price page says about a product: the six fields the terminal shows
// as the description and two captioned prices. Worked out here, so that the
// terminal stays as it is:
//   - while a promotion runs, its price comes first under its own caption
//     ("Por") and the regular price second ("De");
//   - the second line never shows a caption with no price: without a second
//     price it carries the unit price ("Preço por kg" / "37,80"), and without
//     that the item's own price as "Preço unitário";
//   - a unit price that does not get the second line is written after the
//     description ("CAFÉ 500G  R$ 37,80/kg"), its pieces joined by no-break
//     spaces, so that the display wraps it whole onto the next line rather
//     than cutting it;
//   - a scale label shows the description with the weight, the total and the
//     price per kilogram.
#pragma once

#include "server/pricing/pricing_options.h"
#include "server/pricing/scale_label.h"
#include "server/product/product.h"

#include <optional>
#include <string>
#include <string_view>

namespace prelume::server {

inline constexpr const char* kTotalCaption = "Total";
inline constexpr const char* kSingleItemCaption = "Preço unitário";

struct PageFields {
    std::string codigo, descricao, label1, preco1, label2, preco2;

    bool operator==(const PageFields&) const = default;
};

// The page of `product`, asked for as `code`.
PageFields ProductFields(const Product& product, std::string_view code, const PricingOptions& options,
                         char decimalSeparator);

// The page of a scale label `code` that `label` reads as `product`; nullopt
// when its total would be beyond any price.
std::optional<PageFields> ScaleLabelFields(const Product& product, const ScaleLabel& label, std::string_view code,
                                           const PricingOptions& options, char decimalSeparator);

}  // namespace prelume::server
