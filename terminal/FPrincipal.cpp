#include "terminal/FPrincipal.h"

#include "terminal/close_button.h"
#include "terminal/core/display_cycle.h"
#include "terminal/core/window_scaling.h"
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

#include <QApplication>
#include <QFontDatabase>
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
namespace layout = prelume::window;

THome* Home = nullptr;

static_assert(prelume::kBackgroundBox == QRect(0, 0, THome::kClientWidth, THome::kClientHeight));

namespace {

constexpr QColor ToQColor(layout::Colour colour) { return QColor(colour.red, colour.green, colour.blue); }
constexpr QRect ToQRect(const layout::Box& box) { return QRect(box.x, box.y, box.width, box.height); }
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

constexpr QColor kSilver = ToQColor(layout::kSilver);
constexpr QColor kMaroon = ToQColor(layout::kMaroon);
constexpr QColor kDisplayBlue = ToQColor(layout::kDisplayBlue);

// The face asked for first where it is installed, else the Liberation face,
// metric-compatible and in fonts-liberation2; both where neither is. Only
// the one the machine has is asked for: for a family that is not installed
// Qt first has fontconfig sort its whole fallback list, once per font. The
// list of installed families is the one Qt reads at the first font use.
QStringList Families(std::string_view face, std::string_view fallbackFace) {
    const QStringList installed = QFontDatabase::families();
    for (std::string_view family : {face, fallbackFace}) {
        const QString name = ToQString(family);
        if (installed.contains(name, Qt::CaseInsensitive)) return {name};
    }
    return {ToQString(face), ToQString(fallbackFace)};
}

QFont MakeFont(const QStringList& families, int pixelSize, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferMatch);
    return font;
}

QFont SpecFont(const layout::FontSpec& spec) {
    return MakeFont(Families(spec.face, spec.fallbackFace), spec.pixelHeight, spec.bold);
}

QFont SansFont(int pixelSize, bool bold = false) {
    return MakeFont(Families(layout::kFieldFont.face, layout::kFieldFont.fallbackFace), pixelSize, bold);
}

constexpr int kFieldFontSize = layout::kFieldFont.pixelHeight;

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
    setWindowTitle(ToQString(layout::kWindowCaption));
    setWindowIcon(QIcon(QPixmap::fromImage(prelume::ImageOf(prelume::kPreparedIcon))));
    setFixedSize(kClientWidth, kClientHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kKeyColour));
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    // A field lays its text out as it is made, first in the application's
    // font and then in the one it inherits, before it gets its own. While
    // the controls are made both are the fields' font, which is loaded
    // anyway: the default face would be loaded for nothing.
    const QFont applicationFont = QApplication::font();
    const QFont fieldFont = SansFont(kFieldFontSize);
    QApplication::setFont(fieldFont);
    setFont(fieldFont);
    CreateControls();
    QApplication::setFont(applicationFont);
    // Set after the controls: every control that shows text has a font of
    // its own, and this one would be loaded for nothing.
    setFont(SpecFont(layout::kWindowFont));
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
    Shape2->setGeometry(ToQRect(layout::kShape2Box));

    SpeedButton1 = new CloseButton(prelume::ImageOf(prelume::kPreparedCloseGlyph), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(ToQRect(layout::kCloseButtonBox));
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });

    Image2 = new PictureBox(prelume::ImageOf(prelume::kPreparedLogo), prelume::kLogoPlacement, this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(prelume::kLogoBox);
    connect(Image2, &PictureBox::Pressed, this, [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint at) {
        Image1MouseDown(Image2, button, shift, at.x(), at.y());
    });

    Label1 = new TextLabel(ToQString(layout::kFooterText), {}, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(SpecFont(layout::kFooterFont));
    Label1->setGeometry(layout::kFooterLeft, layout::kFooterTop, 0, layout::kFooterHeight);
    Label1->FitWidthToText();

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(ToQRect(layout::kPanel1Box));
    Panel1->setFocusPolicy(Qt::NoFocus);

    Shape1 = new Shape(Shape::Kind::Rectangle, kDisplayBlue, Qt::black, Panel1);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(ToQRect(layout::kShape1Box));

    lblVisor = new TextLabel(ToQString(layout::kIdlePrompt), {.centred = true, .wordWrap = true}, Panel1);
    lblVisor->setObjectName(QStringLiteral("lblVisor"));
    lblVisor->setGeometry(ToQRect(layout::kDisplayBox));
    lblVisor->setFont(SpecFont(layout::kDisplayFont));
    QPalette white = lblVisor->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lblVisor->setPalette(white);

    edtIP = MakeField(this, ToQRect(layout::kAddressFieldBox), ToQString(layout::kAddressText),
                      ToQString(layout::kAddressHint), kSilver, layout::kFieldFont.bold);
    edtIP->setObjectName(QStringLiteral("edtIP"));
    edtPorta = MakeField(this, ToQRect(layout::kPortFieldBox), ToQString(layout::kPortText),
                         ToQString(layout::kPortHint), kSilver, layout::kFieldFont.bold);
    edtPorta->setObjectName(QStringLiteral("edtPorta"));
    edtCodigo = MakeField(this, ToQRect(layout::kCodeFieldBox), ToQString(layout::kCodeText),
                          ToQString(layout::kCodeHint), kMaroon, layout::kCodeFieldFont.bold);
    edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
    auto* codeKeys = new prelume::TypedKeys(edtCodigo);
    connect(codeKeys, &prelume::TypedKeys::Typed, this, [this](QChar key) { edtCodigoKeyPress(edtCodigo, key); });
    setTabOrder(edtIP, edtPorta);
    setTabOrder(edtPorta, edtCodigo);
    // The first field is entered when the window first becomes active, and
    // entering a field from the keyboard selects its text.
    edtIP->setFocus();
    edtIP->selectAll();

    Time = new FormTimer(layout::kTimerIntervalMs, true, this);
    Time->setObjectName(QStringLiteral("Time"));
    connect(Time, &FormTimer::Tick, this, [this] { TimeTimer(Time); });
}

void THome::PlaceOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const layout::Point at =
        layout::CentreInArea({area.left(), area.top(), area.width(), area.height()}, kClientWidth, kClientHeight);
    move(at.x, at.y);
}

void THome::ApplyScale() {
    const qreal ratio = devicePixelRatioF();
    for (QLineEdit* field : {edtIP, edtPorta, edtCodigo})
        field->setFont(FieldFont(field == edtCodigo, ratio, field->logicalDpiY()));
    Label1->FitWidthToText();
}

void THome::edtCodigoKeyPress(QObject*, QChar& key) {
    layout::CodeFieldKeyPress(key.unicode(), *Time, [this] { ConsultarPreco(); });
}

void THome::SpeedButton1Click(QObject*) { QCoreApplication::quit(); }

// A press on either picture drags the window.
void THome::Image1MouseDown(QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    if (auto* picture = qobject_cast<PictureBox*>(sender)) picture->DragWindow();
}

void THome::TimeTimer(QObject*) {
    layout::TimerTick(*Time, [this](std::string_view text) { lblVisor->setText(ToQString(text)); });
}

void THome::ConsultarPreco() { prelume::TerminalQueryModule().Run(*queryWindow_, querySettings); }
