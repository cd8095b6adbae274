// Sets the bounding shape of an X11 window in device pixels, bypassing Qt's
// logical-pixel mask. Kept apart so that X11's macros stay out of Qt code.
#pragma once

#include <QRect>
#include <QWindow>
#include <vector>

namespace prelume {

// False where the window is not on an X11 display with the SHAPE extension.
bool SetX11WindowShape(QWindow* window, const std::vector<QRect>& deviceRects);

}  // namespace prelume
