// A picture drawn into its box by the placement rule, its transparent colour
// left undrawn (TImage with Transparent set).
#pragma once

#include "terminal/picture.h"

#include <QImage>
#include <QWidget>

namespace prelume {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    PictureBox(const QImage& picture, Placement placement, QWidget* parent);

    // Where the picture lands, in this widget's coordinates.
    QRect PictureRect() const { return PlacePicture(picture_.size(), size(), placement_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage picture_;  // keyed out, as loaded
    QImage shown_;    // resized to PictureRect's size
    Placement placement_;
};

}  // namespace prelume
