// A filled rectangle or rounded rectangle with an outline one pixel wide at
// 96 DPI (TShape), painted in device pixels.
#pragma once

#include <QColor>
#include <QWidget>

namespace prelume {

class Shape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundRect };

    Shape(Kind kind, QColor brush, QColor pen, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    QColor brush_;
    QColor pen_;
};

}  // namespace prelume
