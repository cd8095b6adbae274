#include "tools/artwork/canvas.h"

#include <algorithm>
#include <cmath>

namespace prelume::artwork {

namespace {

std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

Colour rgb(int r, int g, int b, double a) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
}

Colour mix(const Colour& from, const Colour& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
            from.a + (to.a - from.a) * t};
}

Canvas::Canvas(int width, int height, double originX, double originY)
    : width_(width), height_(height), originX_(originX), originY_(originY),
      rgba_(static_cast<std::size_t>(width) * height * 4, 0.0) {}

template <typename Blend>
void Canvas::cover(const Shape& shape, Blend blend) {
    for (int py = 0; py < height_; ++py) {
        for (int px = 0; px < width_; ++px) {
            const double x = originX_ + px + 0.5, y = originY_ + py + 0.5;
            const double coverage = std::clamp(0.5 - shape(x, y), 0.0, 1.0);
            if (coverage > 0.0) blend(&rgba_[(static_cast<std::size_t>(py) * width_ + px) * 4], coverage, x, y);
        }
    }
}

void Canvas::fill(const Shape& shape, const Colour& colour) {
    fill(shape, Paint([colour](double, double) { return colour; }));
}

void Canvas::fill(const Shape& shape, const Paint& paint) {
    cover(shape, [&](double* p, double coverage, double x, double y) {
        const Colour c = paint(x, y);
        const double a = c.a * coverage;
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    });
}

void Canvas::cut(const Shape& shape) {
    cover(shape, [](double* p, double coverage, double, double) {
        for (int i = 0; i < 4; ++i) p[i] *= 1 - coverage;
    });
}

Image8 Canvas::premultiplied() const {
    Image8 out{width_, height_, std::vector<Pixel8>(static_cast<std::size_t>(width_) * height_)};
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const double* p = &rgba_[i * 4];
        out.pixels[i] = {toByte(p[0]), toByte(p[1]), toByte(p[2]), toByte(p[3])};
    }
    return out;
}

Image8 Canvas::straight() const {
    Image8 out{width_, height_, std::vector<Pixel8>(static_cast<std::size_t>(width_) * height_)};
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const double* p = &rgba_[i * 4];
        const std::uint8_t a = toByte(p[3]);
        if (a == 0) continue;  // fully transparent stays transparent black
        out.pixels[i] = {toByte(p[0] / p[3]), toByte(p[1] / p[3]), toByte(p[2] / p[3]), a};
    }
    return out;
}

}  // namespace prelume::artwork
