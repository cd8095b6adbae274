#include "terminal/picture_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace prelume {

PictureBox::PictureBox(const QImage& keyedPicture, Placement placement, QWidget* parent)
    : QWidget(parent), picture_(keyedPicture), placement_(placement) {
    setFocusPolicy(Qt::NoFocus);
}

void PictureBox::resizeEvent(QResizeEvent*) { shown_ = ShownPicture(); }

void PictureBox::paintEvent(QPaintEvent*) {
    if (shown_.isNull()) shown_ = ShownPicture();
    QPainter painter(this);
    painter.drawImage(PictureRect().topLeft(), shown_);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    emit Pressed(event->button(), event->modifiers(), at);
}

// A second press in quick succession is no press of its own.
void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) { event->ignore(); }

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && event->buttons() != Qt::NoButton) {
        window()->move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void PictureBox::DragWindow() {
    QWindow* handle = window()->windowHandle();
    dragging_ = !(handle && handle->startSystemMove());
}

}  // namespace prelume
