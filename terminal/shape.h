// A filled rectangle or rounded rectangle with a one-pixel outline (TShape).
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
