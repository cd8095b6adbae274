#include "terminal/shape.h"

#include <QPainter>
#include <algorithm>

namespace prelume {

Shape::Shape(Kind kind, QColor brush, QColor pen, QWidget* parent)
    : QWidget(parent), kind_(kind), brush_(brush), pen_(pen) {
    setFocusPolicy(Qt::NoFocus);
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = rect();
    if (kind_ == Kind::Rectangle) {
        painter.fillRect(box, brush_);
        painter.setPen(QPen(pen_, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        return;
    }
    // Corners rounded by an ellipse of a quarter of the smaller side.
    const int ellipse = std::min(box.width(), box.height()) / 4;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(pen_, 1));
    painter.setBrush(brush_);
    painter.drawRoundedRect(box.adjusted(0, 0, -1, -1), ellipse / 2.0, ellipse / 2.0);
}

}  // namespace prelume
