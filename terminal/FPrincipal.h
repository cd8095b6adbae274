// The terminal window: the front of a counter-top price checker, shaped by
// its colour key, with the display, the three fields and the close button.
#pragma once

#include "lookup/price_query.h"
#include "terminal/core/window_layout.h"

#include <QLineEdit>
#include <QWidget>

#include <memory>

namespace prelume {
class CloseButton;
class FormTimer;
class PictureBox;
class Shape;
class TextLabel;
}  // namespace prelume

class THome : public QWidget {
    Q_OBJECT
public:
    explicit THome(QWidget* parent = nullptr);
    ~THome() override;

    // Controls, in creation order (later ones are stacked above).
    prelume::PictureBox* Image1;
    prelume::Shape* Shape2;
    prelume::CloseButton* SpeedButton1;
    prelume::PictureBox* Image2;
    prelume::TextLabel* Label1;
    QWidget* Panel1;
    prelume::Shape* Shape1;
    prelume::TextLabel* lblVisor;
    QLineEdit* edtIP;
    QLineEdit* edtPorta;
    QLineEdit* edtCodigo;
    prelume::FormTimer* Time;

    // What the query runs with; the product keeps the defaults.
    prelume::QuerySettings querySettings;

    static constexpr int kClientWidth = prelume::window::kClientWidth;
    static constexpr int kClientHeight = prelume::window::kClientHeight;
    static constexpr QRgb kKeyColour = 0xff000000u | prelume::window::kKeyColour.Rgb();  // clTeal

    // Handlers.
    void edtCodigoKeyPress(QObject* sender, QChar& key);
    void SpeedButton1Click(QObject* sender);
    void Image1MouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void TimeTimer(QObject* sender);

    // The price query, through the three fields and the display.
    void ConsultarPreco();

private:
    class QueryAdapter;

    void CreateControls();
    void PlaceOnScreen();
    // The fonts and the footer's width for the window's present scale.
    void ApplyScale();

    std::unique_ptr<QueryAdapter> queryWindow_;
};

// The one terminal window, created at start-up.
extern THome* Home;
