#include "terminal/window_shape.h"

#include "terminal/x11_shape.h"

#include <QBitmap>
#include <QPixmap>
#include <QWindow>

namespace prelume {

std::vector<QRect> UnkeyedRuns(const QImage& image, QColor key) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb keyRgb = key.rgb() & RGB_MASK;
    std::vector<QRect> runs;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int x = 0;
        while (x < rgb.width()) {
            while (x < rgb.width() && (row[x] & RGB_MASK) == keyRgb) ++x;
            const int start = x;
            while (x < rgb.width() && (row[x] & RGB_MASK) != keyRgb) ++x;
            if (x > start) runs.emplace_back(start, y, x - start, 1);
        }
    }
    return runs;
}

void ApplyColourKey(QWidget* window, QColor key) {
    const QPixmap composed = window->grab();
    if (composed.devicePixelRatio() == 1.0) {
        window->setMask(composed.createMaskFromColor(key, Qt::MaskInColor));
        return;
    }
    if (QWindow* handle = window->windowHandle(); handle && handle->handle()) {
        const std::vector<QRect> runs = UnkeyedRuns(composed.toImage(), key);
        window->clearMask();  // a Qt mask would replace the native one
        if (SetX11WindowShape(handle, runs)) return;
    }
    // No native shape: a mask at logical resolution is the best there is.
    QPixmap logical(window->size());
    logical.fill(key);
    window->render(&logical);
    window->setMask(logical.createMaskFromColor(key, Qt::MaskInColor));
}

}  // namespace prelume
