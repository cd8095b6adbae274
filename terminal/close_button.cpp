#include "terminal/close_button.h"

#include "terminal/text_layout.h"

#include <QPainter>

namespace prelume {

CloseButton::CloseButton(const QImage& keyedGlyph, QWidget* parent) : QAbstractButton(parent), glyph_(keyedGlyph) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void CloseButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CloseButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool pressed = isDown();
    if (pressed || hovered_) {
        // Toolbar-style feedback: a light plate on hover, a darker sunken one
        // while held down.
        const QRect plate = rect().adjusted(0, 0, -1, -1);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(pressed ? QColor(96, 96, 96) : QColor(150, 150, 150));
        painter.setBrush(pressed ? QColor(168, 168, 168, 160) : QColor(255, 255, 255, 110));
        painter.drawRect(plate);
    }
    QPoint at(DivTrunc(width() - glyph_.width(), 2), DivTrunc(height() - glyph_.height(), 2));
    if (pressed) at += QPoint(1, 0);
    painter.drawImage(at, glyph_);
}

}  // namespace prelume
