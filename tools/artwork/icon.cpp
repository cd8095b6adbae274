/*
 * Paints the icon from back to front: shaded disc, card with its shadow, corner marks, then bars.
 * The order matters because each Fill covers what is already there.
 */
#include "tools/artwork/pictures.h"

#include <array>
#include <cmath>
#include <utility>

namespace prelume::artwork {

Canvas DrawIcon() {
    Canvas icon(32, 32);
    const Colour discCentre = Rgb(241, 88, 112), discEdge = Rgb(204, 38, 70);
    icon.Fill(Disc(16, 16, 15.5),
              Paint([&](double x, double y) { return Mix(discCentre, discEdge, std::hypot(x - 13, y - 12) / 19); }));

    icon.Fill(Box(6, 9, 26, 25, 2), Rgb(90, 10, 30, 0.35));  // card shadow
    icon.Fill(Box(6, 8, 26, 24, 2), Rgb(252, 252, 253));

    const Colour blue = Rgb(96, 178, 242);
    for (const auto& [cx, cy, sx, sy] :
         {std::array{8, 10, 1, 1}, std::array{24, 10, -1, 1}, std::array{8, 22, 1, -1}, std::array{24, 22, -1, -1}}) {
        // Viewfinder corner: two one-pixel arms of three pixels from the corner pixel.
        const double x0 = sx > 0 ? cx : cx - 2, y0 = sy > 0 ? cy : cy - 2;
        // For the corner at 24, 10, x0 is 22: this arm covers columns 22 to 24 and the next one
        // column 24, rows 10 to 12.
        icon.Fill(Box(x0, cy, x0 + 3, cy + 1), blue);
        icon.Fill(Box(cx, y0, cx + 1, y0 + 3), blue);
    }

    const Colour ink = Rgb(34, 34, 42);
    // Start and width of each bar, leaving one-pixel gaps.
    for (const auto& [x, width] :
         {std::pair{11, 1}, std::pair{13, 2}, std::pair{16, 1}, std::pair{18, 2}, std::pair{21, 1}})
        icon.Fill(Box(x, 12, x + width, 20), ink);
    return icon;
}

}  // namespace prelume::artwork
