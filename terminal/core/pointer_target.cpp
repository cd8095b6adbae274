#include "terminal/core/pointer_target.h"

#include "terminal/core/window_scaling.h"

namespace prelume::window {

DrawnControl TopmostDrawnControl(int x, int y, int dpi, int footerWidth) {
    const int footerLeft = ScaleLength(kFooterLeft, dpi);
    const int footerTop = ScaleLength(kFooterTop, dpi);
    const Box footer{footerLeft, footerTop, footerWidth, ScaleLength(kFooterTop + kFooterHeight, dpi) - footerTop};
    // From the top of the stack down: the reverse of the creation order.
    if (footer.Contains(x, y)) return DrawnControl::kFooter;
    if (ScaleBox(kImage2Box, dpi).Contains(x, y)) return DrawnControl::kImage2;
    if (ScaleBox(kCloseButtonBox, dpi).Contains(x, y)) return DrawnControl::kCloseButton;
    if (ScaleBox(kShape2Box, dpi).Contains(x, y)) return DrawnControl::kShape2;
    if (ScaleBox(kImage1Box, dpi).Contains(x, y)) return DrawnControl::kImage1;
    return DrawnControl::kNone;
}

}  // namespace prelume::window
