#include "tools/artwork/pictures.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace prelume::artwork {

namespace {

// The window shrinks the logo to 62 x 33 by keeping whole rows and columns, so
// it is designed on that grid: every shape is made of whole cells, and rounded
// corners are a missing corner cell. Scalers differ in where inside a cell they
// take their sample (its start, like i * w / w', or its centre, like Qt's fast
// scaling), so the grid is shifted a quarter cell left and up: both land well
// inside the same cell and give the same picture.
constexpr int kCellsWide = 62;
constexpr int kCellsHigh = 33;
constexpr int kWidth = 1598;
constexpr int kHeight = 847;

constexpr double kBaseline = 32;  // the row below the letters
constexpr double kXHeight = 23;   // top of the lower-case letters
constexpr double kCapHeight = 19;  // top of P and l
constexpr double kInf = 1e3;
constexpr double kShift = 0.25;  // cells

// Box of whole cells with the chosen corner cells left out.
enum Corner { kTopLeft = 1, kTopRight = 2, kBottomLeft = 4, kBottomRight = 8, kAll = 15 };

Shape notchedBox(double x0, double y0, double x1, double y1, int corners = kAll) {
    Shape s = box(x0, y0, x1, y1);
    if (corners & kTopLeft) s = subtract(s, box(x0, y0, x0 + 1, y0 + 1));
    if (corners & kTopRight) s = subtract(s, box(x1 - 1, y0, x1, y0 + 1));
    if (corners & kBottomLeft) s = subtract(s, box(x0, y1 - 1, x0 + 1, y1));
    if (corners & kBottomRight) s = subtract(s, box(x1 - 1, y1 - 1, x1, y1));
    return s;
}

Shape letterP(double x) {
    const Shape bowl = subtract(notchedBox(x, kCapHeight, x + 6, kCapHeight + 8, kTopRight | kBottomRight),
                                box(x + 2, kCapHeight + 2, x + 4, kCapHeight + 6));
    return unite(box(x, kCapHeight, x + 2, kBaseline), bowl);
}

Shape letterR(double x) {
    const Shape arm = subtract(notchedBox(x, kXHeight, x + 5, kXHeight + 6, kTopRight), box(x + 2, kXHeight + 2, x + 6, kInf));
    return unite(box(x, kXHeight, x + 2, kBaseline), arm);
}

Shape letterE(double x) {
    Shape e = notchedBox(x, kXHeight, x + 6, kBaseline);
    e = subtract(e, box(x + 2, kXHeight + 2, x + 4, kXHeight + 4));  // upper counter
    return subtract(e, box(x + 2, kXHeight + 6, x + 7, kXHeight + 7));  // open lower right
}

Shape letterL(double x) {
    return box(x, kCapHeight, x + 2, kBaseline);
}

Shape letterU(double x) {
    const Shape cup = subtract(notchedBox(x, kXHeight - 6, x + 6, kBaseline, kBottomLeft | kBottomRight), box(x + 2, -kInf, x + 4, kBaseline - 2));
    return intersect(cup, box(x, kXHeight, x + 6, kBaseline));
}

Shape letterM(double x) {
    Shape m = box(x, kXHeight, x + 2, kBaseline);
    for (double k : {0.0, 4.0}) {
        const Shape arch = subtract(notchedBox(x + k, kXHeight, x + k + 6, kBaseline + 6, kTopRight),
                                    box(x + k + 2, kXHeight + 2, x + k + 4, kInf));
        m = unite(m, intersect(arch, box(x, kXHeight, x + 10, kBaseline)));
    }
    return m;
}

Shape wordmark() {
    // "Prelume": 52 cells wide with its spacing, centred in 62.
    Shape word = letterP(5);
    word = unite(word, letterR(13));
    word = unite(word, letterE(19));
    word = unite(word, letterL(27));
    word = unite(word, letterU(31));
    word = unite(word, letterM(39));
    return unite(word, letterE(51));
}

// A product barcode with longer guard bars: what the terminal reads.
std::pair<Shape, double> barcode() {
    const int pattern[] = {1, 1, 1, 1, 2, 1, 1, 2, 2, 1, 1, 1, 3, 1, 1, 1, 1, 2, 2, 1, 1, 1, 2, 1, 1, 1, 1};
    const std::size_t guards[] = {0, 2, 14, 16, 24, 26};  // bars reaching lower
    int width = 0;
    for (int w : pattern) width += w;
    const double left = (kCellsWide - width) / 2;
    Shape bars = [](double, double) { return kInf; };
    double x = left;
    for (std::size_t i = 0; i < std::size(pattern); ++i) {
        const bool guard = std::find(std::begin(guards), std::end(guards), i) != std::end(guards);
        if (i % 2 == 0) bars = unite(bars, box(x, 2, x + pattern[i], guard ? 16 : 14));
        x += pattern[i];
    }
    return {bars, left};
}

}  // namespace

Canvas drawLogo() {
    Canvas logo(kWidth, kHeight);
    logo.fill(box(0, 0, kWidth, kHeight), rgb(255, 255, 255));
    const double sx = double(kWidth) / kCellsWide, sy = double(kHeight) / kCellsHigh;
    const auto onGrid = [&](const Shape& cells) {
        return scaled([=](double u, double v) { return cells(u + kShift, v + kShift); }, sx, sy);
    };

    const auto [bars, left] = barcode();
    logo.fill(onGrid(bars), rgb(0, 0, 0));
    // The scan line crossing the code, in grey, reaching past it on both sides.
    logo.fill(onGrid(box(left - 5, 8, kCellsWide - left + 5, 9)), rgb(120, 120, 120));
    logo.fill(onGrid(wordmark()), rgb(0, 0, 0));
    return logo;
}

}  // namespace prelume::artwork
