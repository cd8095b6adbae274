// The flat close button: a glyph with hover and press feedback that never
// takes the focus; a left press released on it is a click.
#pragma once

#include <QAbstractButton>
#include <QImage>

namespace prelume {

class CloseButton : public QAbstractButton {
    Q_OBJECT
public:
    // `keyedGlyph`: keyed out already (KeyOutBottomLeftColour).
    CloseButton(const QImage& keyedGlyph, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage glyph_;  // keyed out
    bool hovered_ = false;
};

}  // namespace prelume
