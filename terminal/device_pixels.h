// Painting in device pixels. Above 96 DPI the window scales as a whole, and a
// figure drawn in logical coordinates lands on device pixels unevenly at a
// fractional scale (1.5 at 144 DPI): a one-pixel pen becomes 1.5 pixels, an
// edge falls between two pixels. The shapes and the labels therefore paint in
// device pixels, with lengths scaled and rounded as the scaling rule says.
#pragma once

#include <QFont>
#include <QFontInfo>
#include <QPainter>
#include <QRect>
#include <QTransform>

namespace prelume {

// Switches `painter`, just begun on a widget of `logicalSize`, to the device
// pixels of its paint device, and returns the rectangle of device pixels that
// the widget covers there: its scaled edges, each rounded to a whole pixel.
inline QRect PaintInDevicePixels(QPainter& painter, QSize logicalSize) {
    const QTransform toDevice = painter.deviceTransform();
    const QPointF topLeft = toDevice.map(QPointF(0, 0));
    const QPointF bottomRight = toDevice.map(QPointF(logicalSize.width(), logicalSize.height()));
    painter.setWorldTransform(toDevice.inverted());
    return QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())),
                 QPoint(qRound(bottomRight.x()) - 1, qRound(bottomRight.y()) - 1));
}

// A length of the 96-DPI layout at `ratio` device pixels per logical pixel,
// rounded to whole pixels. Nothing is scaled below 96 DPI.
inline int ScaledLength(int length, qreal ratio) { return ratio > 1 ? qRound(length * ratio) : length; }

// `font` with its character height scaled by `ratio` and rounded to whole
// pixels, for painting in device pixels.
inline QFont DeviceFont(const QFont& font, qreal ratio) {
    QFont device = font;
    device.setPixelSize(ScaledLength(font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize(), ratio));
    return device;
}

}  // namespace prelume
