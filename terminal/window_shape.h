// The colour key: every pixel of the composed window image in the key colour
// is cut out of the window, so it is not shown and presses on it go to what
// lies behind.
#pragma once

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <vector>

class QScreen;

namespace prelume {

class PictureBox;

// Runs of pixels not in `key`, one rectangle per run and row, in image pixels.
std::vector<QRect> UnkeyedRuns(const QImage& image, QColor key);

// The pixels of `window` (scale 1) that are not in `key`, read from its
// `ground` picture, and from the other controls painted on their own where
// they do not lie wholly on shown pixels of the ground: the ground's pixels
// are in the picture already, so the whole window need not be painted, and a
// control that lies on shown pixels keeps them shown, as no control paints
// the key. `ground` is a direct child below every other one, its picture
// keyed (every pixel fully transparent or fully opaque).
QRegion UnkeyedRegion(QWidget* window, const PictureBox& ground, QColor key);

// Cuts the key-coloured pixels out of the top-level `window`. At scale 1
// with a `ground` the cut is UnkeyedRegion. Otherwise it is taken from the
// whole window painted into an image at the window's device resolution: a
// logical-pixel mask scaled up by the window system would leave key-coloured
// fringes on fractional scales.
void ApplyColourKey(QWidget* window, QColor key, const PictureBox* ground = nullptr);

// Keeps a window's colour-key cut right: cut again when the window is shown
// at another scale than the last cut's, and when its screen or that screen's
// resolution changes the scale. Owned by the window it watches.
class ColourKeyUpkeep : public QObject {
    Q_OBJECT
public:
    // `ground`, where given, as for ApplyColourKey.
    ColourKeyUpkeep(QWidget* window, QColor key, const PictureBox* ground = nullptr);

    // Cuts now, at the window's present scale.
    void Update();

signals:
    // Just before each cut: what depends on the window's scale is brought up
    // to date first, so that the cut is made from the window as it will show.
    void Cutting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchScale();
    void WatchScreen(QScreen* screen);
    void RekeyIfScaled();

    QWidget* window_;
    QColor key_;
    const PictureBox* ground_;
    qreal keyedAtRatio_ = 0;
    bool watchingScale_ = false;
    std::vector<QMetaObject::Connection> screenConnections_;
};

}  // namespace prelume
