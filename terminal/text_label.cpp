#include "terminal/text_label.h"

#include "terminal/device_pixels.h"
#include "terminal/text_layout.h"

#include <QPainter>

#include <cmath>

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

QFont TextLabel::ShownFont() const { return DeviceFont(font(), devicePixelRatioF()); }

int TextLabel::BlockTop() const {
    if (!style_.centred) return 0;
    const QFontMetrics metrics(ShownFont());
    const QSize area = DeviceSize();
    const auto lines = LayOutText(text_, metrics, style_.wordWrap ? area.width() : 0);
    return DivTrunc(area.height() - int(lines.size()) * metrics.height(), 2);
}

QSize TextLabel::DeviceSize() const {
    const qreal ratio = devicePixelRatioF();
    const QPoint offset = mapTo(window(), QPoint(0, 0));
    return {qRound((offset.x() + width()) * ratio) - qRound(offset.x() * ratio),
            qRound((offset.y() + height()) * ratio) - qRound(offset.y() * ratio)};
}

void TextLabel::FitWidthToText() {
    const qreal ratio = devicePixelRatioF();
    const int advance = QFontMetrics(ShownFont()).horizontalAdvance(text_);
    resize(static_cast<int>(std::ceil(advance / ratio)), height());
}

// Laid out and drawn in device pixels, in the font at its scaled and rounded
// character height: the advances and line height are that font's own.
void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = PaintInDevicePixels(painter, size());
    const QFont font = ShownFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    const auto lines = LayOutText(text_, metrics, style_.wordWrap ? area.width() : 0);
    const int lineHeight = metrics.height();
    int y = style_.centred ? DivTrunc(area.height() - int(lines.size()) * lineHeight, 2) : 0;
    painter.setPen(palette().color(QPalette::WindowText));
    for (const LaidOutLine& line : lines) {
        if (y + lineHeight > 0 && y < area.height()) {
            const int x = style_.centred ? DivTrunc(area.width() - line.width, 2) : 0;
            const int baseline = area.top() + y + metrics.ascent();
            painter.drawText(QPoint(area.left() + x, baseline), line.text);
            for (int index : line.underlined) {
                const int left = area.left() + x + metrics.horizontalAdvance(line.text.left(index));
                const int advance = metrics.horizontalAdvance(line.text.at(index));
                painter.fillRect(QRect(left, baseline + metrics.underlinePos(), advance, metrics.lineWidth()),
                                 painter.pen().color());
            }
        }
        y += lineHeight;
    }
}

}  // namespace prelume
