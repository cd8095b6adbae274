#include "terminal/core/picture_rules.h"

#include <cmath>

namespace prelume::window {

Box PlacePicture(int w, int h, int cw, int ch, Placement placement) {
    int w2 = w, h2 = h;
    if (placement.stretch || (placement.proportional && (w > cw || h > ch))) {
        if (placement.proportional && w > 0 && h > 0) {
            const double a = double(w) / double(h);
            if (w > h) {
                w2 = cw;
                h2 = int(std::trunc(cw / a));
                if (h2 > ch) {
                    h2 = ch;
                    w2 = int(std::trunc(ch * a));
                }
            } else {
                h2 = ch;
                w2 = int(std::trunc(ch * a));
                if (w2 > cw) {
                    w2 = cw;
                    h2 = int(std::trunc(cw / a));
                }
            }
        } else {
            w2 = cw;
            h2 = ch;
        }
    }
    if (!placement.center) return {0, 0, w2, h2};
    return {(cw - w2) / 2, (ch - h2) / 2, w2, h2};
}

Pixels KeyOutBottomLeftColour(const Pixels& picture) {
    Pixels out = picture;
    if (picture.argb.empty()) return out;
    const std::uint32_t key = picture.At(0, picture.height - 1) & 0xffffffu;
    for (std::uint32_t& pixel : out.argb) {
        const std::uint32_t rgb = pixel & 0xffffffu;
        pixel = rgb == key ? 0u : (rgb | 0xff000000u);
    }
    return out;
}

Pixels ResizeNearest(const Pixels& picture, int width, int height) {
    if (picture.width == width && picture.height == height) return picture;
    Pixels out{width, height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height))};
    if (picture.argb.empty()) return out;
    for (int y = 0; y < height; ++y) {
        // The source row and column under the centre of each target pixel.
        const int sy = int((std::int64_t(2 * y + 1) * picture.height) / (2 * std::int64_t(height)));
        for (int x = 0; x < width; ++x) {
            const int sx = int((std::int64_t(2 * x + 1) * picture.width) / (2 * std::int64_t(width)));
            out.argb[std::size_t(y) * std::size_t(width) + std::size_t(x)] = picture.At(sx, sy);
        }
    }
    return out;
}

}  // namespace prelume::window
