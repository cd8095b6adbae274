#include "tools/artwork/pictures.h"

namespace prelume::artwork {

Canvas DrawCloseGlyph() {
    Canvas glyph(32, 32);
    glyph.Fill(Box(3, 3, 29, 29), Rgb(216, 99, 68));
    // Flat-capped diagonals: the caps touch pixels 8 and 23 and leave 10..21 fully cut.
    constexpr double kEnd = 9.8, kWidth = 3.7;
    glyph.Cut(Bar(kEnd, kEnd, 32 - kEnd, 32 - kEnd, kWidth));
    glyph.Cut(Bar(32 - kEnd, kEnd, kEnd, 32 - kEnd, kWidth));
    return glyph;
}

}  // namespace prelume::artwork
