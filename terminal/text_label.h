// A label that draws its text straight onto what lies below it, laid out by
// LayOutText: the display (centred both ways, word wrap) and the footer
// (left, top, one line). QLabel cannot cut an overflowing block equally at
// both ends, so the drawing is done here.
#pragma once

#include <QWidget>

namespace prelume {

class TextLabel : public QWidget {
    Q_OBJECT
public:
    struct Style {
        bool centred = false;  // horizontally and vertically; else left and top
        bool wordWrap = false;
    };

    TextLabel(const QString& text, Style style, QWidget* parent);

    QString text() const { return text_; }
    void setText(const QString& text);

    // Top of the block of lines, relative to the label, in device pixels:
    // negative when the block is higher than the label and is cut at both ends.
    int BlockTop() const;
    // The font the text is drawn in: the label's font at the device's scale,
    // its character height rounded to whole pixels.
    QFont ShownFont() const;

    // Makes the label exactly as wide as its text (one line) in ShownFont.
    void FitWidthToText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize DeviceSize() const;

    QString text_;
    Style style_;
};

}  // namespace prelume
