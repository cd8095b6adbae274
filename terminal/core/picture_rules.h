// The pictures' placement and transparency rules on plain pixel arrays, for
// every window: where a picture lands in its box, which of its pixels are
// see-through, and resizing by keeping whole rows and columns.
#pragma once

#include "terminal/core/window_layout.h"

#include <cstdint>
#include <vector>

namespace prelume::window {

struct Placement {
    bool center = false;
    bool stretch = false;
    bool proportional = false;
};

// Image1: the background picture, centred in the whole window.
inline constexpr Placement kBackgroundPlacement{.center = true};
// Image2: the logo, shrunk into its box keeping its proportions.
inline constexpr Placement kLogoPlacement{.center = true, .stretch = true, .proportional = true};

// Where a picture of `width` x `height` lands in a box of `boxWidth` x
// `boxHeight`, relative to the box's top-left corner (negative where it is
// larger and centred).
Box PlacePicture(int width, int height, int boxWidth, int boxHeight, Placement placement);

// Pixels as 0xAARRGGBB, rows top-down.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;

    std::uint32_t At(int x, int y) const { return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Every pixel of the bottom-left pixel's colour made fully transparent (0),
// every other one fully opaque with its stored colour; the stored alpha
// plays no part.
Pixels KeyOutBottomLeftColour(const Pixels& picture);

// Resized to `width` x `height` by keeping whole rows and columns.
Pixels ResizeNearest(const Pixels& picture, int width, int height);

}  // namespace prelume::window
