// Where the window's pictures land at 96 DPI. Shared by the window and by the
// build step that stores the pictures as the window draws them
// (prepare_pictures.cpp), so the two cannot disagree.
#pragma once

#include "terminal/core/picture_rules.h"
#include "terminal/core/window_layout.h"
#include "terminal/picture.h"

#include <QRect>

namespace prelume {

// Image1: the background picture, centred in the whole window.
inline constexpr QRect kBackgroundBox(window::kImage1Box.x, window::kImage1Box.y, window::kImage1Box.width,
                                      window::kImage1Box.height);
inline constexpr Placement kBackgroundPlacement = window::kBackgroundPlacement;

// Image2: the logo, shrunk into its box keeping its proportions.
inline constexpr QRect kLogoBox(window::kImage2Box.x, window::kImage2Box.y, window::kImage2Box.width,
                                window::kImage2Box.height);
inline constexpr Placement kLogoPlacement = window::kLogoPlacement;

}  // namespace prelume
