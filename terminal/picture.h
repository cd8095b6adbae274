// The pictures' placement and transparency rules, apart from any widget so
// they can be checked on their own.
#pragma once

#include "terminal/core/picture_rules.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace prelume {

using Placement = window::Placement;

// Where a picture of `picture` pixels lands in a box of `box` pixels,
// relative to the box's top-left corner (negative where it is larger and
// centred).
QRect PlacePicture(QSize picture, QSize box, Placement placement);

// The picture with every pixel of its bottom-left pixel's colour made fully
// transparent and every other pixel fully opaque with its stored colour
// (stored alpha ignored). Format ARGB32_Premultiplied.
QImage KeyOutBottomLeftColour(const QImage& picture);

// Resizing by keeping whole rows and columns, no smoothing.
QImage ResizeNearest(const QImage& picture, QSize size);

}  // namespace prelume
