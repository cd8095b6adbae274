#include "terminal/picture.h"

#include <algorithm>

namespace prelume {

QRect PlacePicture(QSize picture, QSize box, Placement placement) {
    const window::Box placed =
        window::PlacePicture(picture.width(), picture.height(), box.width(), box.height(), placement);
    return QRect(placed.x, placed.y, placed.width, placed.height);
}

QImage KeyOutBottomLeftColour(const QImage& picture) {
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull()) return out;
    window::Pixels pixels{out.width(), out.height(), {}};
    pixels.argb.reserve(std::size_t(out.width()) * std::size_t(out.height()));
    for (int y = 0; y < out.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
        pixels.argb.insert(pixels.argb.end(), row, row + out.width());
    }
    const window::Pixels keyed = window::KeyOutBottomLeftColour(pixels);
    for (int y = 0; y < out.height(); ++y)
        std::copy_n(keyed.argb.begin() + std::ptrdiff_t(y) * out.width(), out.width(),
                    reinterpret_cast<QRgb*>(out.scanLine(y)));
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage ResizeNearest(const QImage& picture, QSize size) {
    if (picture.size() == size) return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace prelume
