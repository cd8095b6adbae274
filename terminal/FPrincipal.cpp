#include "terminal/FPrincipal.h"

#include "terminal/close_button.h"
#include "terminal/device_pixels.h"
#include "terminal/form_timer.h"
#include "terminal/picture_box.h"
#include "terminal/picture_layout.h"
#include "terminal/prepared_pictures.h"
#include "terminal/query_module.h"
#include "terminal/shape.h"
#include "terminal/text_label.h"
#include "terminal/text_layout.h"
#include "terminal/typed_keys.h"
#include "terminal/window_shape.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <limits>

using prelume::CloseButton;
using prelume::FormTimer;
using prelume::PictureBox;
using prelume::Shape;
using prelume::TextLabel;

THome* Home = nullptr;

static_assert(prelume::kBackgroundBox == QRect(0, 0, THome::kClientWidth, THome::kClientHeight));

namespace {

constexpr QColor kSilver(192, 192, 192);
constexpr QColor kMaroon(128, 0, 0);
constexpr QColor kDisplayBlue(0, 128, 192);
constexpr int kTimerInterval = 4000;

// The faces asked for first; the Liberation faces, metric-compatible and in
// fonts-liberation2, where those are not installed.
QFont MakeFont(const QStringList& families, int pixelSize, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferMatch);
    return font;
}

QFont SansFont(int pixelSize, bool bold = false) {
    return MakeFont({QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans")}, pixelSize, bold);
}

QFont DisplayFont() { return MakeFont({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")}, 19, true); }

constexpr int kFieldFontSize = 16;

// The fields' font, its character height scaled by `ratio` and rounded to
// whole device pixels; in logical units that is a fractional size, which
// only a point size can hold.
QFont FieldFont(bool bold, qreal ratio, int logicalDpi) {
    QFont font = SansFont(kFieldFontSize, bold);
    const int device = prelume::ScaledLength(kFieldFontSize, ratio);
    if (device != kFieldFontSize * ratio) font.setPointSizeF(device / ratio * 72.0 / logicalDpi);
    return font;
}

QLineEdit* MakeField(QWidget* parent, const QRect& geometry, const QString& text, const QString& hint,
                     QColor background, bool bold) {
    auto* field = new QLineEdit(text, parent);
    field->setGeometry(geometry);
    field->setFrame(false);
    field->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    field->setPlaceholderText(hint);
    field->setFont(SansFont(kFieldFontSize, bold));
    field->setFocusPolicy(Qt::StrongFocus);
    field->setTextMargins(0, 0, 0, 0);
    field->setMaxLength(std::numeric_limits<int>::max());  // no limit on the text's length
    QPalette palette = field->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::Text, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, QColor(160, 160, 160));
    }
    // A field keeps its selection while another window is active; it must
    // not show then.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, background);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
    return field;
}

}  // namespace

// The query's view of the window: three field texts, the display text and
// an immediate redraw of the display.
class THome::QueryAdapter final : public prelume::QueryWindow {
public:
    explicit QueryAdapter(THome& home) : home_(home) {}
    std::string AddressText() const override { return home_.edtIP->text().toStdString(); }
    std::string PortText() const override { return home_.edtPorta->text().toStdString(); }
    std::string CodeText() const override { return home_.edtCodigo->text().toStdString(); }
    void SetDisplayText(const std::string& text) override { home_.lblVisor->setText(QString::fromStdString(text)); }
    void RedrawDisplay() override { home_.lblVisor->repaint(); }

private:
    THome& home_;
};

THome::THome(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), queryWindow_(std::make_unique<QueryAdapter>(*this)) {
    setWindowTitle(QStringLiteral("Home"));
    setWindowIcon(QIcon(QPixmap::fromImage(prelume::ImageOf(prelume::kPreparedIcon))));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(SansFont(12));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kKeyColour));
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    CreateControls();
    PlaceOnScreen();
    // Cuts the key-coloured pixels out of the window; again after a change of scale.
    auto* colourKey = new prelume::ColourKeyUpkeep(this, QColor::fromRgb(kKeyColour), Image1);
    connect(colourKey, &prelume::ColourKeyUpkeep::Cutting, this, [this] { ApplyScale(); });
    colourKey->Update();
}

THome::~THome() {
    if (Home == this) Home = nullptr;
}

void THome::CreateControls() {
    Image1 = new PictureBox(prelume::ImageOf(prelume::kPreparedBackground), prelume::kBackgroundPlacement, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(prelume::kBackgroundBox);
    connect(Image1, &PictureBox::Pressed, this, [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint at) {
        Image1MouseDown(Image1, button, shift, at.x(), at.y());
    });

    Shape2 = new Shape(Shape::Kind::RoundRect, kSilver, kSilver, this);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape2->setGeometry(120, 269, 137, 98);

    SpeedButton1 = new CloseButton(prelume::ImageOf(prelume::kPreparedCloseGlyph), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(309, 392, 32, 32);
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });

    Image2 = new PictureBox(prelume::ImageOf(prelume::kPreparedLogo), prelume::kLogoPlacement, this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(prelume::kLogoBox);
    connect(Image2, &PictureBox::Pressed, this, [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint at) {
        Image1MouseDown(Image2, button, shift, at.x(), at.y());
    });

    Label1 = new TextLabel(QStringLiteral("Prelume \u00b7 Terminal de consulta de pre\u00e7os"), {}, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(SansFont(9));
    Label1->setGeometry(91, 423, 0, 12);
    Label1->FitWidthToText();

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(36, 62, 308, 190);
    Panel1->setFocusPolicy(Qt::NoFocus);

    Shape1 = new Shape(Shape::Kind::Rectangle, kDisplayBlue, Qt::black, Panel1);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(0, 0, 308, 190);

    lblVisor = new TextLabel(QString::fromLatin1(kIdlePrompt), {.centred = true, .wordWrap = true}, Panel1);
    lblVisor->setObjectName(QStringLiteral("lblVisor"));
    lblVisor->setGeometry(3, 3, 302, 184);
    lblVisor->setFont(DisplayFont());
    QPalette white = lblVisor->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lblVisor->setPalette(white);

    edtIP =
        MakeField(this, {128, 276, 121, 23}, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), kSilver, false);
    edtIP->setObjectName(QStringLiteral("edtIP"));
    edtPorta = MakeField(this, {128, 304, 121, 23}, QStringLiteral("8080"), QStringLiteral("8080"), kSilver, false);
    edtPorta->setObjectName(QStringLiteral("edtPorta"));
    edtCodigo = MakeField(this, {120, 331, 137, 23}, QString(), QStringLiteral("7899567248924"), kMaroon, true);
    edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
    auto* codeKeys = new prelume::TypedKeys(edtCodigo);
    connect(codeKeys, &prelume::TypedKeys::Typed, this, [this](QChar key) { edtCodigoKeyPress(edtCodigo, key); });
    setTabOrder(edtIP, edtPorta);
    setTabOrder(edtPorta, edtCodigo);
    // The first field is entered when the window first becomes active, and
    // entering a field from the keyboard selects its text.
    edtIP->setFocus();
    edtIP->selectAll();

    Time = new FormTimer(kTimerInterval, true, this);
    Time->setObjectName(QStringLiteral("Time"));
    connect(Time, &FormTimer::Tick, this, [this] { TimeTimer(Time); });
}

void THome::PlaceOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int left = area.left() + prelume::DivTrunc(area.width() - kClientWidth, 2);
    const int top = area.top() + prelume::DivTrunc(area.height() - kClientHeight, 2);
    move(std::max(left, area.left()), std::max(top, area.top()));
}

void THome::ApplyScale() {
    const qreal ratio = devicePixelRatioF();
    for (QLineEdit* field : {edtIP, edtPorta, edtCodigo})
        field->setFont(FieldFont(field == edtCodigo, ratio, field->logicalDpiY()));
    Label1->FitWidthToText();
}

void THome::edtCodigoKeyPress(QObject*, QChar& key) {
    if (key != QChar(13)) return;
    Time->SetEnabled(false);
    ConsultarPreco();
    Time->SetEnabled(true);
}

void THome::SpeedButton1Click(QObject*) { QCoreApplication::quit(); }

// A press on either picture drags the window.
void THome::Image1MouseDown(QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (auto* picture = qobject_cast<PictureBox*>(sender)) picture->DragWindow();
}

void THome::TimeTimer(QObject*) {
    lblVisor->setText(QString::fromLatin1(kIdlePrompt));
    Time->SetEnabled(false);
}

void THome::ConsultarPreco() { prelume::TerminalQueryModule().Run(*queryWindow_, querySettings); }
