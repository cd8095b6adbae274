#include "tools/artwork/pictures.h"

#include <array>
#include <cmath>
#include <utility>

namespace prelume::artwork {

Canvas drawIcon() {
    Canvas icon(32, 32);
    const Colour discCentre = rgb(241, 88, 112), discEdge = rgb(204, 38, 70);
    icon.fill(disc(16, 16, 15.5), Paint([&](double x, double y) {
                  return mix(discCentre, discEdge, std::hypot(x - 13, y - 12) / 19);
              }));

    icon.fill(box(6, 9, 26, 25, 2), rgb(90, 10, 30, 0.35));  // card shadow
    icon.fill(box(6, 8, 26, 24, 2), rgb(252, 252, 253));

    const Colour blue = rgb(96, 178, 242);
    for (const auto& [cx, cy, sx, sy] : {std::array{8, 10, 1, 1}, std::array{24, 10, -1, 1},
                                         std::array{8, 22, 1, -1}, std::array{24, 22, -1, -1}}) {
        // Viewfinder corner: two one-pixel arms of three pixels from the corner pixel.
        const double x0 = sx > 0 ? cx : cx - 2, y0 = sy > 0 ? cy : cy - 2;
        icon.fill(box(x0, cy, x0 + 3, cy + 1), blue);
        icon.fill(box(cx, y0, cx + 1, y0 + 3), blue);
    }

    const Colour ink = rgb(34, 34, 42);
    for (const auto& [x, width] : {std::pair{11, 1}, std::pair{13, 2}, std::pair{16, 1}, std::pair{18, 2},
                                   std::pair{21, 1}})
        icon.fill(box(x, 12, x + width, 20), ink);
    return icon;
}

}  // namespace prelume::artwork
