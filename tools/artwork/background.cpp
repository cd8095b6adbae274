#include "tools/artwork/pictures.h"

#include <cmath>
#include <utility>

namespace prelume::artwork {

namespace {

// Everything is drawn in window coordinates: the window shows picture pixel
// (px, py) at (px - 31, py + 1).
constexpr double kOriginX = -31;
constexpr double kOriginY = 1;

const DistanceField kHousing = Box(1, 1, 377, 441, 26);

// Outward normal of a shape's edge, from its distance field.
std::pair<double, double> Normal(const DistanceField& s, double x, double y) {
    const double e = 0.5;
    const double nx = s(x + e, y) - s(x - e, y), ny = s(x, y + e) - s(x, y - e);
    const double len = std::hypot(nx, ny);
    return len > 0 ? std::pair{nx / len, ny / len} : std::pair{0.0, 0.0};
}

// Light falls from the top left: edges facing it are lit, the others shaded.
double Facing(const DistanceField& s, double x, double y) {
    const auto [nx, ny] = Normal(s, x, y);
    return -(nx * 0.5 + ny * 0.866);
}

Colour HousingColour(double x, double y) {
    const double t = (y - 1) / 440;
    Colour c = Mix(Rgb(232, 233, 235), Rgb(200, 202, 206), t);
    c = Mix(c, Rgb(214, 216, 219), std::abs(x - 189) / 188 * 0.35);  // faint curvature across
    const double inside = -kHousing(x, y);
    if (inside < 7) {
        const double strength = (1 - inside / 7) * Facing(kHousing, x, y);
        c = strength > 0 ? Mix(c, Rgb(250, 250, 251), strength * 0.8) : Mix(c, Rgb(150, 152, 157), -strength * 0.7);
    }
    return c;
}

// A recess around a part: shaded where the housing falls towards the part at the
// top, lit at the bottom, so the part sits below the surface.
void DrawRecess(Canvas& c, const DistanceField& part, double depth) {
    const DistanceField bevel = [=](double x, double y) { return part(x, y) - depth; };
    c.Fill(bevel, Paint([=](double x, double y) {
               const double s = Facing(part, x, y);
               const Colour base = HousingColour(x, y);
               return s > 0 ? Mix(base, Rgb(118, 120, 126), s * 0.75) : Mix(base, Rgb(252, 252, 253), -s * 0.8);
           }));
}

void DrawHousing(Canvas& c) {
    c.Fill(kHousing, Paint(HousingColour));
    c.Fill(Rim(kHousing, 1.2), Rgb(96, 99, 104));  // the casing's edge
}

void DrawScreen(Canvas& c) {
    const DistanceField frame = Box(13, 50, 365, 265, 8);
    DrawRecess(c, frame, 3);
    c.Cut(frame);
    // Under the display panel: dark glass, in case any of it ever shows.
    c.Fill(Box(35, 62, 344, 252),
           Paint([](double, double y) { return Mix(Rgb(22, 34, 52), Rgb(8, 12, 20), (y - 62) / 190); }));
}

void DrawLenses(Canvas& c) {
    const DistanceField strip = Box(140, 13, 238, 42, 14.5);
    DrawRecess(c, strip, 2);
    c.Fill(strip, Paint([](double, double y) { return Mix(Rgb(66, 68, 74), Rgb(30, 31, 35), (y - 13) / 29); }));

    const double cy = 27.5;
    const Colour tints[] = {Rgb(40, 60, 92), Rgb(92, 24, 30), Rgb(44, 70, 62)};
    int i = 0;
    for (double cx : {154.5, 189.0, 223.5}) {
        c.Fill(Disc(cx, cy, 11),
               Paint([=](double, double y) { return Mix(Rgb(196, 198, 202), Rgb(92, 94, 100), (y - cy + 11) / 22); }));
        const Colour tint = tints[i++];
        c.Fill(Disc(cx, cy, 9), Paint([=](double x, double y) {
                   return Mix(tint, Rgb(6, 6, 8), 1 - std::hypot(x - cx, y - cy) / 9 * 0.6);
               }));
        c.Fill(Disc(cx - 4, cy - 4, 2.2), Rgb(255, 255, 255, 0.55));  // glint
        c.Fill(Disc(cx + 4.5, cy + 4, 1.2), Rgb(255, 255, 255, 0.18));
        c.Cut(Disc(cx, cy, 3.6));
    }
}

// Power light between the lenses and the maker's mark.
void DrawPowerLight(Canvas& c) {
    const double cx = 262.5, cy = 27.5;
    DrawRecess(c, Disc(cx, cy, 3), 1.5);
    c.Fill(Disc(cx, cy, 3), Paint([=](double x, double y) {
               return Mix(Rgb(150, 236, 160), Rgb(38, 150, 64), std::hypot(x - cx + 1, y - cy + 1) / 3.5);
           }));
}

// The maker's name, engraved: dark strokes with see-through cores.
void DrawMakersMark(Canvas& c) {
    struct Line {
        double ax, ay, bx, by;
    };
    constexpr double kTop = 21.5, kBottom = 32.5, kMid = 27;
    const Line strokes[] = {
        // Z
        {296.5, kTop, 302.5, kTop},
        {302.5, kTop, 296.5, kBottom},
        {296.5, kBottom, 302.5, kBottom},
        // E
        {306.5, kTop, 306.5, kBottom},
        {306.5, kTop, 311.5, kTop},
        {306.5, kMid, 310.5, kMid},
        {306.5, kBottom, 311.5, kBottom},
        // T
        {315.5, kTop, 321.5, kTop},
        {318.5, kTop, 318.5, kBottom},
        // A
        {324.5, kBottom, 328.5, kTop},
        {328.5, kTop, 332.5, kBottom},
        {326.0, 29.5, 331.0, 29.5},
    };
    for (const Line& l : strokes) c.Fill(Stroke(l.ax, l.ay, l.bx, l.by, 2.8), Rgb(70, 72, 78));
    for (const Line& l : strokes) c.Cut(Stroke(l.ax, l.ay, l.bx, l.by, 1.2));
}

void DrawScanner(Canvas& c) {
    const DistanceField glass = Box(117, 267, 260, 370, 15);
    DrawRecess(c, glass, 2);
    c.Fill(glass, Paint([](double x, double y) {
               Colour g = Mix(Rgb(84, 16, 22), Rgb(38, 6, 10), (y - 267) / 103);
               // A soft reflection running diagonally across the glass.
               const double band = std::abs((x - 117) * 0.45 - (y - 267) + 20);
               return band < 14 ? Mix(g, Rgb(150, 60, 66), (1 - band / 14) * 0.35) : g;
           }));
}

void DrawContactless(Canvas& c) {
    const Colour ink = Rgb(72, 75, 82);
    // A card with its chip...
    const DistanceField card = Box(296.5, 309.5, 313.5, 324.5, 2.5);
    c.Fill(Rim(card, 1.6), ink);
    c.Fill(Box(299.5, 313, 304.5, 317, 1), ink);
    // ...and the four waves.
    const double cx = 315.5, cy = 317;
    for (double r : {6.0, 10.5, 15.0, 19.5}) c.Fill(Arc(cx, cy, r, 0.6, 2.0), ink);
}

void DrawGrille(Canvas& c) {
    const DistanceField panel = Box(24, 386, 100, 417, 15.5);
    DrawRecess(c, panel, 2);
    c.Fill(panel, Paint([](double x, double y) { return Mix(HousingColour(x, y), Rgb(150, 152, 158), 0.35); }));
    int row = 0;
    for (double y = 391.5; y <= 412; y += 5, ++row)
        for (double x = (row % 2 ? 30.5 : 33.5); x <= 94; x += 6)
            if (panel(x, y) < -3.5) {
                c.Fill(Disc(x, y, 2.2), Rgb(60, 62, 68));
                c.Cut(Disc(x, y, 1.5));
            }
}

}  // namespace

Canvas DrawBackground() {
    Canvas c(440, 440, kOriginX, kOriginY);
    DrawHousing(c);
    DrawScreen(c);
    DrawLenses(c);
    DrawPowerLight(c);
    DrawMakersMark(c);
    DrawScanner(c);
    DrawContactless(c);
    DrawGrille(c);
    return c;
}

}  // namespace prelume::artwork
