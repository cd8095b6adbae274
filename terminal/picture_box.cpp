#include "terminal/picture_box.h"

#include <QPainter>

namespace prelume {

PictureBox::PictureBox(const QImage& picture, Placement placement, QWidget* parent)
    : QWidget(parent), picture_(KeyOutBottomLeftColour(picture)), placement_(placement) {
    setFocusPolicy(Qt::NoFocus);
}

void PictureBox::resizeEvent(QResizeEvent*) { shown_ = ResizeNearest(picture_, PictureRect().size()); }

void PictureBox::paintEvent(QPaintEvent*) {
    if (shown_.isNull()) shown_ = ResizeNearest(picture_, PictureRect().size());
    QPainter painter(this);
    painter.drawImage(PictureRect().topLeft(), shown_);
}

}  // namespace prelume
