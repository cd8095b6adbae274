#include "terminal/window_shape.h"

#include "terminal/picture_box.h"
#include "terminal/x11_shape.h"

#include <QBitmap>
#include <QEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <utility>

namespace prelume {

std::vector<QRect> UnkeyedRuns(const QImage& image, QColor key) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb keyRgb = key.rgb() & RGB_MASK;
    const int width = rgb.width();
    const int height = rgb.height();
    std::vector<QRect> runs;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int x = 0;
        while (x < width) {
            while (x < width && (row[x] & RGB_MASK) == keyRgb) ++x;
            const int start = x;
            while (x < width && (row[x] & RGB_MASK) != keyRgb) ++x;
            if (x > start) runs.emplace_back(start, y, x - start, 1);
        }
    }
    return runs;
}

namespace {

QRegion RegionOf(std::vector<QRect> runs, QPoint offset) {
    for (QRect& run : runs) run.translate(offset);
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));  // runs are in rows from the top, each row from the left
    return region;
}

// The pixels of the keyed picture `picture`, drawn with its top-left corner
// at `at` and clipped to `clip`, that show neither the key nor what lies
// below (window coordinates).
QRegion PictureRegion(const QImage& picture, QPoint at, const QRect& clip, QColor key) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // no copy if it is in it
    const QRgb keyRgb = key.rgb() & RGB_MASK;
    auto shown = [keyRgb](QRgb pixel) { return qAlpha(pixel) != 0 && (pixel & RGB_MASK) != keyRgb; };
    const QRect drawn = clip & QRect(at, argb.size());
    const int left = drawn.left();
    const int width = drawn.width();
    std::vector<QRect> runs;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y - at.y())) + (left - at.x());
        int x = 0;
        while (x < width) {
            while (x < width && !shown(row[x])) ++x;
            const int start = x;
            while (x < width && shown(row[x])) ++x;
            if (x > start) runs.emplace_back(left + start, y, x - start, 1);
        }
    }
    return RegionOf(std::move(runs), QPoint());
}

}  // namespace

QRegion UnkeyedRegion(QWidget* window, const PictureBox& ground, QColor key) {
    const QRect groundBox = ground.geometry() & window->rect();
    const QRegion shownGround =
        ground.isVisibleTo(window)
            ? PictureRegion(ground.ShownPicture(), ground.geometry().topLeft() + ground.PictureRect().topLeft(),
                            groundBox, key)
            : QRegion();
    // A control that lies wholly on shown pixels of the ground leaves them
    // shown whatever it paints (no control paints the key): its box is in the
    // cut already. Only the others are painted.
    QRegion unkeyed = shownGround;
    std::vector<QRect> paintedBoxes;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == &ground || child->isWindow() || !child->isVisibleTo(window)) continue;
        const QRect box = child->geometry() & window->rect();
        if (box.isEmpty() || (QRegion(box) - shownGround).isEmpty()) continue;
        unkeyed -= box;
        paintedBoxes.push_back(box);
    }
    // Each of those painted where it lies, the ground and any control above
    // it included, on its own: one image over all of them would be mostly the
    // space between them.
    for (const QRect& box : paintedBoxes) {
        QImage painted(box.size(), QImage::Format_RGB32);
        painted.fill(key);
        window->render(&painted, QPoint(), QRegion(box), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        unkeyed += RegionOf(UnkeyedRuns(painted, key), box.topLeft());
    }
    return unkeyed;
}

void ApplyColourKey(QWidget* window, QColor key, const PictureBox* ground) {
    if (ground && window->devicePixelRatioF() == 1.0) {
        window->setMask(UnkeyedRegion(window, *ground, key));
        return;
    }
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

ColourKeyUpkeep::ColourKeyUpkeep(QWidget* window, QColor key, const PictureBox* ground)
    : QObject(window), window_(window), key_(key), ground_(ground) {
    window->installEventFilter(this);
}

void ColourKeyUpkeep::Update() {
    emit Cutting();
    keyedAtRatio_ = window_->devicePixelRatioF();
    ApplyColourKey(window_, key_, ground_);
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
