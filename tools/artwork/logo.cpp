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

constexpr double kBaseline = 32;   // the row below the letters
constexpr double kXHeight = 23;    // top of the lower-case letters
constexpr double kCapHeight = 19;  // top of P and l
constexpr double kInf = 1e3;
constexpr double kShift = 0.25;  // cells

// Box of whole cells with the chosen corner cells left out.
enum Corner { kTopLeft = 1, kTopRight = 2, kBottomLeft = 4, kBottomRight = 8, kAll = 15 };

DistanceField NotchedBox(double x0, double y0, double x1, double y1, int corners = kAll) {
    DistanceField s = Box(x0, y0, x1, y1);
    if (corners & kTopLeft) s = Subtract(s, Box(x0, y0, x0 + 1, y0 + 1));
    if (corners & kTopRight) s = Subtract(s, Box(x1 - 1, y0, x1, y0 + 1));
    if (corners & kBottomLeft) s = Subtract(s, Box(x0, y1 - 1, x0 + 1, y1));
    if (corners & kBottomRight) s = Subtract(s, Box(x1 - 1, y1 - 1, x1, y1));
    return s;
}

DistanceField LetterP(double x) {
    const DistanceField bowl = Subtract(NotchedBox(x, kCapHeight, x + 6, kCapHeight + 8, kTopRight | kBottomRight),
                                        Box(x + 2, kCapHeight + 2, x + 4, kCapHeight + 6));
    return Unite(Box(x, kCapHeight, x + 2, kBaseline), bowl);
}

DistanceField LetterR(double x) {
    const DistanceField arm =
        Subtract(NotchedBox(x, kXHeight, x + 5, kXHeight + 6, kTopRight), Box(x + 2, kXHeight + 2, x + 6, kInf));
    return Unite(Box(x, kXHeight, x + 2, kBaseline), arm);
}

DistanceField LetterE(double x) {
    DistanceField e = NotchedBox(x, kXHeight, x + 6, kBaseline);
    e = Subtract(e, Box(x + 2, kXHeight + 2, x + 4, kXHeight + 4));     // upper counter
    return Subtract(e, Box(x + 2, kXHeight + 6, x + 7, kXHeight + 7));  // open lower right
}

DistanceField LetterL(double x) { return Box(x, kCapHeight, x + 2, kBaseline); }

DistanceField LetterU(double x) {
    const DistanceField cup = Subtract(NotchedBox(x, kXHeight - 6, x + 6, kBaseline, kBottomLeft | kBottomRight),
                                       Box(x + 2, -kInf, x + 4, kBaseline - 2));
    return Intersect(cup, Box(x, kXHeight, x + 6, kBaseline));
}

DistanceField LetterM(double x) {
    DistanceField m = Box(x, kXHeight, x + 2, kBaseline);
    for (double k : {0.0, 4.0}) {
        const DistanceField arch = Subtract(NotchedBox(x + k, kXHeight, x + k + 6, kBaseline + 6, kTopRight),
                                            Box(x + k + 2, kXHeight + 2, x + k + 4, kInf));
        m = Unite(m, Intersect(arch, Box(x, kXHeight, x + 10, kBaseline)));
    }
    return m;
}

DistanceField Wordmark() {
    // "Prelume": 52 cells wide with its spacing, centred in 62.
    DistanceField word = LetterP(5);
    word = Unite(word, LetterR(13));
    word = Unite(word, LetterE(19));
    word = Unite(word, LetterL(27));
    word = Unite(word, LetterU(31));
    word = Unite(word, LetterM(39));
    return Unite(word, LetterE(51));
}

// A product barcode with longer guard bars: what the terminal reads.
std::pair<DistanceField, double> Barcode() {
    const int pattern[] = {1, 1, 1, 1, 2, 1, 1, 2, 2, 1, 1, 1, 3, 1, 1, 1, 1, 2, 2, 1, 1, 1, 2, 1, 1, 1, 1};
    const std::size_t guards[] = {0, 2, 14, 16, 24, 26};  // bars reaching lower
    int width = 0;
    for (int w : pattern) width += w;
    const double left = (kCellsWide - width) / 2;
    DistanceField bars = [](double, double) { return kInf; };
    double x = left;
    for (std::size_t i = 0; i < std::size(pattern); ++i) {
        const bool guard = std::find(std::begin(guards), std::end(guards), i) != std::end(guards);
        if (i % 2 == 0) bars = Unite(bars, Box(x, 2, x + pattern[i], guard ? 16 : 14));
        x += pattern[i];
    }
    return {bars, left};
}

}  // namespace

Canvas DrawLogo() {
    Canvas logo(kWidth, kHeight);
    logo.Fill(Box(0, 0, kWidth, kHeight), Rgb(255, 255, 255));
    const double sx = double(kWidth) / kCellsWide, sy = double(kHeight) / kCellsHigh;
    const auto onGrid = [&](const DistanceField& cells) {
        return Scaled([=](double u, double v) { return cells(u + kShift, v + kShift); }, sx, sy);
    };

    const auto [bars, left] = Barcode();
    logo.Fill(onGrid(bars), Rgb(0, 0, 0));
    // The scan line crossing the code, in grey, reaching past it on both sides.
    logo.Fill(onGrid(Box(left - 5, 8, kCellsWide - left + 5, 9)), Rgb(120, 120, 120));
    logo.Fill(onGrid(Wordmark()), Rgb(0, 0, 0));
    return logo;
}

}  // namespace prelume::artwork
