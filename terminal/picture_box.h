// A picture drawn into its box by the placement rule, its transparent colour
// left undrawn (TImage with Transparent set). A press on it is reported with
// Pressed; a handler may then let the press drag the window.
//
// The picture comes keyed out already (KeyOutBottomLeftColour): every pixel
// fully transparent or fully opaque. The window's pictures are keyed, and
// the logo shrunk, at build time (prepared_pictures.h).
#pragma once

#include "terminal/picture.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace prelume {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    PictureBox(const QImage& keyedPicture, Placement placement, QWidget* parent);

    // Where the picture lands, in this widget's coordinates.
    QRect PictureRect() const { return PlacePicture(picture_.size(), size(), placement_); }
    // The picture as it is drawn at PictureRect (at 96 DPI; the painter
    // scales it on a denser screen). The same pixels as the picture, not a
    // copy, when it is drawn at its own size.
    QImage ShownPicture() const { return ResizeNearest(picture_, PictureRect().size()); }

    // Called from a Pressed handler: the window system moves the window while
    // the button is held; where it cannot, the window follows the mouse until
    // every button is released.
    void DragWindow();

signals:
    // `at` is in this widget's coordinates.
    void Pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;  // keyed out
    QImage shown_;    // ShownPicture(), kept from one paint to the next
    Placement placement_;
    // The manual drag: where the press was, relative to the window's frame.
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace prelume
