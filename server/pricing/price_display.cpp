#include "server/pricing/price_display.h"

#include "server/pricing/unit_price.h"
#include "server/product/money.h"

namespace prelume::server {

namespace {

constexpr std::string_view kNoBreakSpace = "\u00A0";

// "R$ 37,80/kg", one word for the display's wrapping.
std::string UnitPriceText(const UnitPrice& unit, char separator) {
    return "R$" + std::string(kNoBreakSpace) + FormatPrice(unit.cents, separator) + "/" +
           std::string(UnitSymbol(unit.basis));
}

// "0,512 kg", one word for the display's wrapping.
std::string WeightText(std::int64_t grams, char separator) {
    std::string thousandths = std::to_string(grams % 1000);
    return std::to_string(grams / 1000) + separator + std::string(3 - thousandths.size(), '0') + thousandths +
           std::string(kNoBreakSpace) + "kg";
}

void Append(std::string& description, const std::string& piece) { description += "  " + piece; }

const Promotion* RunningPromotion(const Product& product, const PricingOptions& options) {
    if (!product.promotion || !PromotionRuns(*product.promotion, options.clock->LocalSecondNow())) return nullptr;
    return &*product.promotion;
}

}  // namespace

PageFields ProductFields(const Product& product, std::string_view code, const PricingOptions& options, char separator) {
    PageFields page{std::string(code), product.description, {}, {}, {}, {}};
    const Promotion* promotion = RunningPromotion(product, options);
    const std::int64_t price = promotion ? promotion->priceCents : product.price1Cents;
    const auto unit = product.netQuantity ? UnitPriceOf(price, *product.netQuantity) : std::nullopt;
    if (promotion) {
        page.label1 = options.promotionCaption;
        page.label2 = options.regularCaption;
        page.preco2 = FormatPrice(product.price1Cents, separator);
    } else {
        page.label1 = product.label1;
        if (product.price2Cents) {
            page.label2 = product.label2;
            page.preco2 = FormatPrice(*product.price2Cents, separator);
        }
    }
    page.preco1 = FormatPrice(price, separator);
    if (page.preco2.empty() && unit) {
        page.label2 = UnitCaption(unit->basis);
        page.preco2 = FormatPrice(unit->cents, separator);
    } else if (page.preco2.empty()) {
        page.label2 = kSingleItemCaption;
        page.preco2 = page.preco1;
    } else if (unit) {
        Append(page.descricao, UnitPriceText(*unit, separator));
    }
    return page;
}

std::optional<PageFields> ScaleLabelFields(const Product& product, const ScaleLabel& label, std::string_view code,
                                           const PricingOptions& options, char separator) {
    PageFields page{std::string(code), product.description, kTotalCaption, {}, {}, {}};
    const Promotion* promotion = RunningPromotion(product, options);
    const std::int64_t perKilogram = promotion ? promotion->priceCents : product.price1Cents;
    page.label2 = UnitCaption(UnitBasis::kKilogram);
    page.preco2 = FormatPrice(perKilogram, separator);
    if (label.value == ScaleValue::kPrice) {
        // The label's total is what the checkout charges; its weight is not on it.
        if (const auto grams = WeightOfTotal(label.amount, perKilogram)) {
            Append(page.descricao, "≈" + WeightText(*grams, separator));
        }
        page.preco1 = FormatPrice(label.amount, separator);
        return page;
    }
    const auto total = WeighedTotal(label.amount, perKilogram);
    const auto regular = WeighedTotal(label.amount, product.price1Cents);
    if (!total || !regular) return std::nullopt;
    Append(page.descricao, WeightText(label.amount, separator));
    page.preco1 = FormatPrice(*total, separator);
    if (promotion) {
        Append(page.descricao, UnitPriceText({perKilogram, UnitBasis::kKilogram}, separator));
        page.label1 = options.promotionCaption;
        page.label2 = options.regularCaption;
        page.preco2 = FormatPrice(*regular, separator);
    }
    return page;
}

}  // namespace prelume::server
