// The colour key: every pixel of the composed window image in the key colour
// is cut out of the window, so it is not shown and presses on it go to what
// lies behind.
#pragma once

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QWidget>
#include <vector>

class QScreen;

namespace prelume {

// Runs of pixels not in `key`, one rectangle per run and row, in image pixels.
std::vector<QRect> UnkeyedRuns(const QImage& image, QColor key);

// Cuts the key-coloured pixels out of the top-level `window`. The mask is
// built from an image at the window's device resolution: a logical-pixel
// mask scaled up by the window system would leave key-coloured fringes on
// fractional scales.
void ApplyColourKey(QWidget* window, QColor key);

// Keeps a window's colour-key cut right: cut again when the window is shown
// at another scale than the last cut's, and when its screen or that screen's
// resolution changes the scale. Owned by the window it watches.
class ColourKeyUpkeep : public QObject {
    Q_OBJECT
public:
    ColourKeyUpkeep(QWidget* window, QColor key);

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
    qreal keyedAtRatio_ = 0;
    bool watchingScale_ = false;
    std::vector<QMetaObject::Connection> screenConnections_;
};

}  // namespace prelume
