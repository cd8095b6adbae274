// How the server prices what it shows: the scale label layouts it reads, the
// shop's clock for promotions, and the captions of a promotion's two prices.
#pragma once

#include "server/pricing/promotion.h"
#include "server/pricing/scale_label.h"

#include <memory>
#include <string>
#include <vector>

namespace prelume::server {

inline constexpr const char* kDefaultPromotionCaption = "Por";
inline constexpr const char* kDefaultRegularCaption = "De";

struct PricingOptions {
    std::vector<ScaleLayout> scaleLayouts = ParseScaleLayouts(kDefaultScaleLayouts);
    std::shared_ptr<const ShopClock> clock = std::make_shared<const ShopClock>();
    std::string promotionCaption = kDefaultPromotionCaption;  // in their safe form
    std::string regularCaption = kDefaultRegularCaption;
};

}  // namespace prelume::server
