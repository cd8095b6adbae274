#include "tools/artwork/pictures.h"

#include <cmath>
#include <utility>

namespace prelume::artwork {

namespace {

// Everything is drawn in window coordinates: the window shows picture pixel
// (px, py) at (px - 31, py + 1).
constexpr double kOriginX = -31;
constexpr double kOriginY = 1;

const Shape kHousing = box(1, 1, 377, 441, 26);

// Outward normal of a shape's edge, from its distance field.
std::pair<double, double> normal(const Shape& s, double x, double y) {
    const double e = 0.5;
    const double nx = s(x + e, y) - s(x - e, y), ny = s(x, y + e) - s(x, y - e);
    const double len = std::hypot(nx, ny);
    return len > 0 ? std::pair{nx / len, ny / len} : std::pair{0.0, 0.0};
}

// Light falls from the top left: edges facing it are lit, the others shaded.
double facing(const Shape& s, double x, double y) {
    const auto [nx, ny] = normal(s, x, y);
    return -(nx * 0.5 + ny * 0.866);
}

Colour housingColour(double x, double y) {
    const double t = (y - 1) / 440;
    Colour c = mix(rgb(232, 233, 235), rgb(200, 202, 206), t);
    c = mix(c, rgb(214, 216, 219), std::abs(x - 189) / 188 * 0.35);  // faint curvature across
    const double inside = -kHousing(x, y);
    if (inside < 7) {
        const double strength = (1 - inside / 7) * facing(kHousing, x, y);
        c = strength > 0 ? mix(c, rgb(250, 250, 251), strength * 0.8) : mix(c, rgb(150, 152, 157), -strength * 0.7);
    }
    return c;
}

// A recess around a part: shaded where the housing falls towards the part at the
// top, lit at the bottom, so the part sits below the surface.
void drawRecess(Canvas& c, const Shape& part, double depth) {
    const Shape bevel = [=](double x, double y) { return part(x, y) - depth; };
    c.fill(bevel, Paint([=](double x, double y) {
               const double s = facing(part, x, y);
               const Colour base = housingColour(x, y);
               return s > 0 ? mix(base, rgb(118, 120, 126), s * 0.75) : mix(base, rgb(252, 252, 253), -s * 0.8);
           }));
}

void drawHousing(Canvas& c) {
    c.fill(kHousing, Paint(housingColour));
    c.fill(rim(kHousing, 1.2), rgb(96, 99, 104));  // the casing's edge
}

void drawScreen(Canvas& c) {
    const Shape frame = box(13, 50, 365, 265, 8);
    drawRecess(c, frame, 3);
    c.cut(frame);
    // Under the display panel: dark glass, in case any of it ever shows.
    c.fill(box(35, 62, 344, 252), Paint([](double, double y) {
               return mix(rgb(22, 34, 52), rgb(8, 12, 20), (y - 62) / 190);
           }));
}

void drawLenses(Canvas& c) {
    const Shape strip = box(140, 13, 238, 42, 14.5);
    drawRecess(c, strip, 2);
    c.fill(strip, Paint([](double, double y) { return mix(rgb(66, 68, 74), rgb(30, 31, 35), (y - 13) / 29); }));

    const double cy = 27.5;
    const Colour tints[] = {rgb(40, 60, 92), rgb(92, 24, 30), rgb(44, 70, 62)};
    int i = 0;
    for (double cx : {154.5, 189.0, 223.5}) {
        c.fill(disc(cx, cy, 11), Paint([=](double, double y) {
                   return mix(rgb(196, 198, 202), rgb(92, 94, 100), (y - cy + 11) / 22);
               }));
        const Colour tint = tints[i++];
        c.fill(disc(cx, cy, 9), Paint([=](double x, double y) {
                   return mix(tint, rgb(6, 6, 8), 1 - std::hypot(x - cx, y - cy) / 9 * 0.6);
               }));
        c.fill(disc(cx - 4, cy - 4, 2.2), rgb(255, 255, 255, 0.55));  // glint
        c.fill(disc(cx + 4.5, cy + 4, 1.2), rgb(255, 255, 255, 0.18));
        c.cut(disc(cx, cy, 3.6));
    }
}

// Power light between the lenses and the maker's mark.
void drawPowerLight(Canvas& c) {
    const double cx = 262.5, cy = 27.5;
    drawRecess(c, disc(cx, cy, 3), 1.5);
    c.fill(disc(cx, cy, 3), Paint([=](double x, double y) {
               return mix(rgb(150, 236, 160), rgb(38, 150, 64), std::hypot(x - cx + 1, y - cy + 1) / 3.5);
           }));
}

// The maker's name, engraved: dark strokes with see-through cores.
void drawMakersMark(Canvas& c) {
    struct Line {
        double ax, ay, bx, by;
    };
    constexpr double top = 21.5, bottom = 32.5, mid = 27;
    const Line strokes[] = {
        // Z
        {296.5, top, 302.5, top}, {302.5, top, 296.5, bottom}, {296.5, bottom, 302.5, bottom},
        // E
        {306.5, top, 306.5, bottom}, {306.5, top, 311.5, top}, {306.5, mid, 310.5, mid}, {306.5, bottom, 311.5, bottom},
        // T
        {315.5, top, 321.5, top}, {318.5, top, 318.5, bottom},
        // A
        {324.5, bottom, 328.5, top}, {328.5, top, 332.5, bottom}, {326.0, 29.5, 331.0, 29.5},
    };
    for (const Line& l : strokes) c.fill(stroke(l.ax, l.ay, l.bx, l.by, 2.8), rgb(70, 72, 78));
    for (const Line& l : strokes) c.cut(stroke(l.ax, l.ay, l.bx, l.by, 1.2));
}

void drawScanner(Canvas& c) {
    const Shape glass = box(117, 267, 260, 370, 15);
    drawRecess(c, glass, 2);
    c.fill(glass, Paint([](double x, double y) {
               Colour g = mix(rgb(84, 16, 22), rgb(38, 6, 10), (y - 267) / 103);
               // A soft reflection running diagonally across the glass.
               const double band = std::abs((x - 117) * 0.45 - (y - 267) + 20);
               return band < 14 ? mix(g, rgb(150, 60, 66), (1 - band / 14) * 0.35) : g;
           }));
}

void drawContactless(Canvas& c) {
    const Colour ink = rgb(72, 75, 82);
    // A card with its chip...
    const Shape card = box(296.5, 309.5, 313.5, 324.5, 2.5);
    c.fill(rim(card, 1.6), ink);
    c.fill(box(299.5, 313, 304.5, 317, 1), ink);
    // ...and the four waves.
    const double cx = 315.5, cy = 317;
    for (double r : {6.0, 10.5, 15.0, 19.5}) c.fill(arc(cx, cy, r, 0.6, 2.0), ink);
}

void drawGrille(Canvas& c) {
    const Shape panel = box(24, 386, 100, 417, 15.5);
    drawRecess(c, panel, 2);
    c.fill(panel, Paint([](double x, double y) { return mix(housingColour(x, y), rgb(150, 152, 158), 0.35); }));
    int row = 0;
    for (double y = 391.5; y <= 412; y += 5, ++row)
        for (double x = (row % 2 ? 30.5 : 33.5); x <= 94; x += 6)
            if (panel(x, y) < -3.5) {
                c.fill(disc(x, y, 2.2), rgb(60, 62, 68));
                c.cut(disc(x, y, 1.5));
            }
}

}  // namespace

Canvas drawBackground() {
    Canvas c(440, 440, kOriginX, kOriginY);
    drawHousing(c);
    drawScreen(c);
    drawLenses(c);
    drawPowerLight(c);
    drawMakersMark(c);
    drawScanner(c);
    drawContactless(c);
    drawGrille(c);
    return c;
}

}  // namespace prelume::artwork
