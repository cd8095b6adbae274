// Scaling the 96-DPI layout to a screen's pixel density, and placing the
// window when it is first shown. The window scales as a whole, uniformly:
// lengths are multiplied by dpi / 96 and rounded to the nearest pixel; a box
// scales its edges, so its size follows from the rounded edges. Below 96 DPI
// nothing is scaled.
#pragma once

#include "terminal/core/window_layout.h"

namespace prelume::window {

// `length` (a position or a size) of the 96-DPI layout at `dpi`, rounded to
// the nearest whole pixel, halves away from zero.
int ScaleLength(int length, int dpi);

// `box` at `dpi`: each edge scaled as a position.
Box ScaleBox(const Box& box, int dpi);

// A work area of a screen: the screen less its task bars.
struct Area {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Top-left corner of a window of `width` x `height` centred in `area`, the
// halves truncated toward zero, never left of or above the area.
struct Point {
    int x = 0;
    int y = 0;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};
Point CentreInArea(const Area& area, int width, int height);

}  // namespace prelume::window
