#include "terminal/core/window_scaling.h"

#include <algorithm>
#include <cstdint>

namespace prelume::window {

int ScaleLength(int length, int dpi) {
    if (dpi <= kDesignDpi) return length;
    const std::int64_t product = std::int64_t(length) * dpi;
    const std::int64_t half = kDesignDpi / 2;
    return int(product >= 0 ? (product + half) / kDesignDpi : -((-product + half) / kDesignDpi));
}

Box ScaleBox(const Box& box, int dpi) {
    const int left = ScaleLength(box.x, dpi);
    const int top = ScaleLength(box.y, dpi);
    return {left, top, ScaleLength(box.Right(), dpi) - left, ScaleLength(box.Bottom(), dpi) - top};
}

Point CentreInArea(const Area& area, int width, int height) {
    // Division truncates toward zero in C++, as the placement rule asks.
    const int left = area.left + (area.width - width) / 2;
    const int top = area.top + (area.height - height) / 2;
    return {std::max(left, area.left), std::max(top, area.top)};
}

}  // namespace prelume::window
