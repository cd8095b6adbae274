#include "tools/artwork/pictures.h"

namespace prelume::artwork {

Canvas drawCloseGlyph() {
    Canvas glyph(32, 32);
    glyph.fill(box(3, 3, 29, 29), rgb(216, 99, 68));
    // Flat-capped diagonals: the caps touch pixels 8 and 23 and leave 10..21 fully cut.
    constexpr double kEnd = 9.8, kWidth = 3.7;
    glyph.cut(bar(kEnd, kEnd, 32 - kEnd, 32 - kEnd, kWidth));
    glyph.cut(bar(32 - kEnd, kEnd, kEnd, 32 - kEnd, kWidth));
    return glyph;
}

}  // namespace prelume::artwork
