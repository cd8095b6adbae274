#pragma once
// A floating-point RGBA canvas with premultiplied colours. Shapes are
// composited with coverage from their signed distance at each pixel centre,
// which gives one-pixel anti-aliasing without any toolkit.

#include "tools/artwork/shapes.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace prelume::artwork {

struct Colour {
    double r = 0, g = 0, b = 0, a = 1;  // straight (not premultiplied), 0..1
};

Colour Rgb(int r, int g, int b, double a = 1.0);
Colour Mix(const Colour& from, const Colour& to, double t);

using Paint = std::function<Colour(double x, double y)>;

struct Pixel8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// Pixels top-down, row after row.
struct Image8 {
    int width = 0;
    int height = 0;
    std::vector<Pixel8> pixels;
    const Pixel8& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class Canvas {
public:
    // originX, originY: the drawing coordinates of the canvas's top-left corner.
    Canvas(int width, int height, double originX = 0, double originY = 0);

    void Fill(const DistanceField& shape, const Colour& colour);
    void Fill(const DistanceField& shape, const Paint& paint);
    // Removes what lies under the shape, leaving transparent black.
    void Cut(const DistanceField& shape);

    Image8 Premultiplied() const;
    Image8 Straight() const;

private:
    template <typename Blend>
    void Cover(const DistanceField& shape, Blend blend);

    int width_;
    int height_;
    double originX_;
    double originY_;
    std::vector<double> rgba_;  // premultiplied
};

}  // namespace prelume::artwork
