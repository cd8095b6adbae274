#pragma once
// The terminal's four pictures, drawn at their final pixel sizes.

#include "tools/artwork/canvas.h"

namespace prelume::artwork {

// 440 x 440 front of the terminal; see-through parts are transparent black.
Canvas DrawBackground();
// 1598 x 847 wordmark, black and grey on white.
Canvas DrawLogo();
// 32 x 32 close glyph: orange-red square with a cross cut out.
Canvas DrawCloseGlyph();
// 32 x 32 window icon.
Canvas DrawIcon();

}  // namespace prelume::artwork
