/*
 * Composites distance-field shapes into one buffer of premultiplied doubles, four per pixel, row
 * by row from the top. Cover visits each pixel and hands covered ones to a blend, which Fill and
 * Cut supply. Calls take effect in order, so a later shape lies over or cuts into earlier ones.
 * Rounding to bytes waits until Premultiplied or Straight, so overlapping shapes add no rounding
 * error.
 */
#include "tools/artwork/canvas.h"

#include <algorithm>
#include <cmath>

namespace prelume::artwork {

namespace {

std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

Colour Rgb(int r, int g, int b, double a) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

Colour Mix(const Colour& from, const Colour& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
}

Canvas::Canvas(int width, int height, double originX, double originY)
    : width_(width),
      height_(height),
      originX_(originX),
      originY_(originY),
      rgba_(static_cast<std::size_t>(width) * height * 4, 0.0) {}

template <typename Blend>
void Canvas::Cover(const DistanceField& shape, Blend blend) {
    for (int py = 0; py < height_; ++py) {
        for (int px = 0; px < width_; ++px) {
            const double x = originX_ + px + 0.5, y = originY_ + py + 0.5;
            // A centre on the edge gets 0.5, one half a pixel inside gets 1. Box edges at whole
            // pixels therefore stay sharp.
            const double coverage = std::clamp(0.5 - shape(x, y), 0.0, 1.0);
            if (coverage > 0.0) blend(&rgba_[(static_cast<std::size_t>(py) * width_ + px) * 4], coverage, x, y);
        }
    }
}

void Canvas::Fill(const DistanceField& shape, const Colour& colour) {
    Fill(shape, Paint([colour](double, double) { return colour; }));
}

void Canvas::Fill(const DistanceField& shape, const Paint& paint) {
    Cover(shape, [&](double* p, double coverage, double x, double y) {
        const Colour c = paint(x, y);
        // The paint's colour is straight, so multiplying by this alpha premultiplies it to match
        // the buffer.
        const double a = c.a * coverage;
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    });
}

void Canvas::Cut(const DistanceField& shape) {
    Cover(shape, [](double* p, double coverage, double, double) {
        // Scaling colour and alpha alike keeps the pixel premultiplied.
        for (int i = 0; i < 4; ++i) p[i] *= 1 - coverage;
    });
}

Image8 Canvas::Premultiplied() const {
    Image8 out{width_, height_, std::vector<Pixel8>(static_cast<std::size_t>(width_) * height_)};
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const double* p = &rgba_[i * 4];
        out.pixels[i] = {ToByte(p[0]), ToByte(p[1]), ToByte(p[2]), ToByte(p[3])};
    }
    return out;
}

Image8 Canvas::Straight() const {
    Image8 out{width_, height_, std::vector<Pixel8>(static_cast<std::size_t>(width_) * height_)};
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const double* p = &rgba_[i * 4];
        // Testing the rounded alpha also keeps zero out of the division below.
        const std::uint8_t a = ToByte(p[3]);
        if (a == 0) continue;  // fully transparent stays transparent black
        // Dividing undoes the premultiplying: red 0.25 at alpha 0.5 gives 0.5, stored as 128.
        out.pixels[i] = {ToByte(p[0] / p[3]), ToByte(p[1] / p[3]), ToByte(p[2] / p[3]), a};
    }
    return out;
}

}  // namespace prelume::artwork
