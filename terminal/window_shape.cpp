#include "terminal/window_shape.h"

#include "terminal/x11_shape.h"

#include <QBitmap>
#include <QEvent>
#include <QPixmap>
#include <QScreen>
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

ColourKeyUpkeep::ColourKeyUpkeep(QWidget* window, QColor key) : QObject(window), window_(window), key_(key) {
    window->installEventFilter(this);
}

void ColourKeyUpkeep::Update() {
    emit Cutting();
    keyedAtRatio_ = window_->devicePixelRatioF();
    ApplyColourKey(window_, key_);
}

bool ColourKeyUpkeep::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show) {
        WatchScale();
        if (keyedAtRatio_ != window_->devicePixelRatioF() || window_->devicePixelRatioF() != 1.0) Update();
    }
    return false;
}

// The window handle exists only once the window is first shown.
void ColourKeyUpkeep::WatchScale() {
    if (watchingScale_ || !window_->windowHandle()) return;
    watchingScale_ = true;
    WatchScreen(window_->windowHandle()->screen());
    connect(window_->windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
        WatchScreen(screen);
        RekeyIfScaled();
    });
}

void ColourKeyUpkeep::WatchScreen(QScreen* screen) {
    for (const auto& connection : screenConnections_) disconnect(connection);
    screenConnections_.clear();
    if (!screen) return;
    screenConnections_.push_back(
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &ColourKeyUpkeep::RekeyIfScaled));
    screenConnections_.push_back(
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, &ColourKeyUpkeep::RekeyIfScaled));
}

void ColourKeyUpkeep::RekeyIfScaled() {
    if (keyedAtRatio_ != window_->devicePixelRatioF()) Update();
}

}  // namespace prelume
