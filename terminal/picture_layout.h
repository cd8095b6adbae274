// Where the window's pictures land at 96 DPI. Shared by the window and by the
// build step that stores the pictures as the window draws them
// (prepare_pictures.cpp), so the two cannot disagree.
#pragma once

#include "terminal/picture.h"

#include <QRect>

namespace prelume {

// Image1: the background picture, centred in the whole window.
inline constexpr QRect kBackgroundBox(0, 0, 377, 442);
inline constexpr Placement kBackgroundPlacement{.center = true};

// Image2: the logo, shrunk into its box keeping its proportions.
inline constexpr QRect kLogoBox(45, 8, 69, 33);
inline constexpr Placement kLogoPlacement{.center = true, .stretch = true, .proportional = true};

}  // namespace prelume
