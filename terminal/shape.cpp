#include "terminal/shape.h"

#include "terminal/device_pixels.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace prelume {

namespace {

// The inset from the left and right edges of `box` of the row `row` of a box
// whose corners are each rounded by a quarter of an ellipse of `ellipse` x
// `ellipse` pixels. The rows are computed for the top edge and mirrored, so
// the four corners are mirror images of each other.
int RowInset(const QRect& box, int ellipse, int row) {
    const double radius = std::max(ellipse, 0) / 2.0;
    const int fromEdge = std::min(row, box.height() - 1 - row);
    if (fromEdge >= radius) return 0;
    // Pixels whose centre lies inside the ellipse are covered.
    const double dy = radius - (fromEdge + 0.5);
    const double halfWidth = radius * std::sqrt(std::max(0.0, 1 - (dy / radius) * (dy / radius)));
    return std::max(0, static_cast<int>(std::ceil(radius - halfWidth - 0.5)));
}

// Fills `box` less its rounded corners, the rows of one inset in one go.
void FillRoundedBox(QPainter& painter, const QRect& box, int ellipse, const QColor& colour) {
    int row = 0;
    while (row < box.height()) {
        const int inset = RowInset(box, ellipse, row);
        int end = row + 1;
        while (end < box.height() && RowInset(box, ellipse, end) == inset) ++end;
        if (2 * inset < box.width())
            painter.fillRect(box.left() + inset, box.top() + row, box.width() - 2 * inset, end - row, colour);
        row = end;
    }
}

}  // namespace

Shape::Shape(Kind kind, QColor brush, QColor pen, QWidget* parent)
    : QWidget(parent), kind_(kind), brush_(brush), pen_(pen) {
    setFocusPolicy(Qt::NoFocus);
}

// The outline in the pen along the inside of the widget's edges, the inside
// in the brush. The pen is one pixel at 96 DPI, scaled like every length.
void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = PaintInDevicePixels(painter, size());
    const int pen = ScaledLength(1, devicePixelRatioF());
    const QRect inside = box.adjusted(pen, pen, -pen, -pen);
    if (kind_ == Kind::Rectangle) {
        painter.fillRect(box, pen_);
        painter.fillRect(inside, brush_);
        return;
    }
    // Corners rounded by an ellipse of a quarter of the figure's smaller
    // side, the figure being the box less the pen width plus one.
    const int ellipse = (std::min(box.width(), box.height()) - pen + 1) / 4;
    FillRoundedBox(painter, box, ellipse, pen_);
    FillRoundedBox(painter, inside, ellipse - 2 * pen, brush_);
}

}  // namespace prelume
