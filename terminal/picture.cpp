#include "terminal/picture.h"

#include "terminal/text_layout.h"

#include <cmath>

namespace prelume {

QRect PlacePicture(QSize picture, QSize box, Placement placement) {
    const int w = picture.width(), h = picture.height();
    const int cw = box.width(), ch = box.height();
    int w2 = w, h2 = h;
    if (placement.stretch || (placement.proportional && (w > cw || h > ch))) {
        if (placement.proportional && w > 0 && h > 0) {
            const double a = double(w) / double(h);
            if (w > h) {
                w2 = cw;
                h2 = int(std::trunc(cw / a));
                if (h2 > ch) {
                    h2 = ch;
                    w2 = int(std::trunc(ch * a));
                }
            } else {
                h2 = ch;
                w2 = int(std::trunc(ch * a));
                if (w2 > cw) {
                    w2 = cw;
                    h2 = int(std::trunc(cw / a));
                }
            }
        } else {
            w2 = cw;
            h2 = ch;
        }
    }
    QRect rect(0, 0, w2, h2);
    if (placement.center) rect.translate(DivTrunc(cw - w2, 2), DivTrunc(ch - h2, 2));
    return rect;
}

QImage KeyOutBottomLeftColour(const QImage& picture) {
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull()) return out;
    const QRgb key = out.pixel(0, out.height() - 1) & RGB_MASK;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb rgb = row[x] & RGB_MASK;
            row[x] = rgb == key ? 0u : (rgb | 0xff000000u);
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage ResizeNearest(const QImage& picture, QSize size) {
    if (picture.size() == size) return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace prelume
