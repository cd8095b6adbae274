#pragma once
// Signed-distance shapes: negative inside, positive outside, in pixels.
// Pure double arithmetic keeps the rendered bytes identical on every build,
// which lets the committed pictures be checked against their generator.

#include <algorithm>
#include <cmath>
#include <functional>

namespace prelume::artwork {

using DistanceField = std::function<double(double x, double y)>;

// Axis-aligned box spanning [x0, x1) x [y0, y1), corners rounded by r.
inline double BoxDistance(double x, double y, double x0, double y0, double x1, double y1, double r = 0.0) {
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double qx = std::abs(x - cx) - ((x1 - x0) / 2 - r);
    const double qy = std::abs(y - cy) - ((y1 - y0) / 2 - r);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

inline DistanceField Box(double x0, double y0, double x1, double y1, double r = 0.0) {
    return [=](double x, double y) { return BoxDistance(x, y, x0, y0, x1, y1, r); };
}

inline DistanceField Disc(double cx, double cy, double r) {
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) - r; };
}

// Stroke from a to b with round caps.
inline DistanceField Stroke(double ax, double ay, double bx, double by, double width) {
    return [=](double x, double y) {
        const double dx = bx - ax, dy = by - ay;
        const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - ax - t * dx, y - ay - t * dy) - width / 2;
    };
}

// Stroke from a to b with flat (butt) caps.
inline DistanceField Bar(double ax, double ay, double bx, double by, double width) {
    return [=](double x, double y) {
        const double len = std::hypot(bx - ax, by - ay);
        const double ux = (bx - ax) / len, uy = (by - ay) / len;
        const double along = (x - ax) * ux + (y - ay) * uy;
        const double across = -(x - ax) * uy + (y - ay) * ux;
        return BoxDistance(along, across, 0, -width / 2, len, width / 2);
    };
}

// Arc of radius r around (cx, cy), opening towards +x, spanning +-halfAngle, round caps.
inline DistanceField Arc(double cx, double cy, double r, double halfAngle, double width) {
    const double sx = std::cos(halfAngle), sy = std::sin(halfAngle);
    return [=](double x, double y) {
        const double px = x - cx, py = std::abs(y - cy);
        // Inside the angular span the distance is radial; beyond it, to the cap centre.
        if (sy * px > sx * py) return std::abs(std::hypot(px, py) - r) - width / 2;
        return std::hypot(px - r * sx, py - r * sy) - width / 2;
    };
}

inline DistanceField Unite(DistanceField a, DistanceField b) {
    return [=](double x, double y) { return std::min(a(x, y), b(x, y)); };
}

inline DistanceField Intersect(DistanceField a, DistanceField b) {
    return [=](double x, double y) { return std::max(a(x, y), b(x, y)); };
}

inline DistanceField Subtract(DistanceField a, DistanceField b) {
    return [=](double x, double y) { return std::max(a(x, y), -b(x, y)); };
}

// Outline band of a shape: the pixels within `width` inside its edge.
inline DistanceField Rim(DistanceField a, double width) {
    return [=](double x, double y) {
        const double d = a(x, y);
        return std::max(d, -d - width);
    };
}

// Maps a shape drawn in cell units onto a grid of the given cell size.
inline DistanceField Scaled(DistanceField a, double sx, double sy) {
    const double s = std::min(sx, sy);
    return [=](double x, double y) { return a(x / sx, y / sy) * s; };
}

}  // namespace prelume::artwork
