#include "terminal/text_label.h"

#include "terminal/text_layout.h"

#include <QPainter>

namespace prelume {

TextLabel::TextLabel(const QString& text, Style style, QWidget* parent) : QWidget(parent), text_(text), style_(style) {
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void TextLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

int TextLabel::BlockTop() const {
    if (!style_.centred) return 0;
    const QFontMetrics metrics = fontMetrics();
    const auto lines = LayOutText(text_, metrics, style_.wordWrap ? width() : 0);
    return DivTrunc(height() - int(lines.size()) * metrics.height(), 2);
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const auto lines = LayOutText(text_, metrics, style_.wordWrap ? width() : 0);
    const int lineHeight = metrics.height();
    int y = style_.centred ? DivTrunc(height() - int(lines.size()) * lineHeight, 2) : 0;
    painter.setPen(palette().color(QPalette::WindowText));
    for (const LaidOutLine& line : lines) {
        if (y + lineHeight > 0 && y < height()) {
            const int x = style_.centred ? DivTrunc(width() - line.width, 2) : 0;
            const int baseline = y + metrics.ascent();
            painter.drawText(QPoint(x, baseline), line.text);
            for (int index : line.underlined) {
                const int left = x + metrics.horizontalAdvance(line.text.left(index));
                const int advance = metrics.horizontalAdvance(line.text.at(index));
                painter.fillRect(QRect(left, baseline + metrics.underlinePos(), advance, metrics.lineWidth()),
                                 painter.pen().color());
            }
        }
        y += lineHeight;
    }
}

}  // namespace prelume
