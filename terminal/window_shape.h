// The colour key: every pixel of the composed window image in the key colour
// is cut out of the window, so it is not shown and presses on it go to what
// lies behind.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <vector>

namespace prelume {

// Runs of pixels not in `key`, one rectangle per run and row, in image pixels.
std::vector<QRect> UnkeyedRuns(const QImage& image, QColor key);

// Cuts the key-coloured pixels out of the top-level `window`. The mask is
// built from an image at the window's device resolution: a logical-pixel
// mask scaled up by the window system would leave key-coloured fringes on
// fractional scales.
void ApplyColourKey(QWidget* window, QColor key);

}  // namespace prelume
