// The composed window image, pixel by pixel, as grab() renders it.
#include "terminal/FPrincipal.h"
#include "terminal/close_button.h"
#include "terminal/picture.h"
#include "terminal/picture_box.h"
#include "terminal/picture_layout.h"
#include "terminal/prepared_pictures.h"
#include "terminal/shape.h"
#include "terminal/text_label.h"
#include "terminal/window_shape.h"
#include "tests/terminal/terminal_test_main.h"

#include <QBitmap>
#include <QLineEdit>

#include <cmath>
#include <memory>

namespace {

constexpr QRgb kKey = 0xff008080;
constexpr QRgb kBlue = 0xff0080c0;
constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kWhite = 0xffffffff;
const QRect kTextArea(39, 65, 302, 184);  // lblVisor in window coordinates

// A picture as terminal/assets/ holds it.
QImage Asset(const char* name) {
    const QImage image(QStringLiteral(PRELUME_ASSETS_DIR "/") + QLatin1String(name));
    if (image.isNull()) qFatal("cannot read %s", name);
    return image;
}

// Rows and columns of the window that hold a pixel of `colour` inside `area`.
QRect BoundsOf(const QImage& shot, QRgb colour, const QRect& area) {
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.pixel(x, y) == colour) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The checks written against the 96-DPI layout pixel by pixel run at 96 DPI
// only; the ones that follow the scaling rule run at every scale (the test
// runs again on screens of 120 and 144 DPI).
#define AT_96_DPI_ONLY()                                                                    \
    do {                                                                                    \
        if (home_->devicePixelRatioF() != 1.0) QSKIP("a pixel check of the 96-DPI layout"); \
    } while (false)

// What the scaling rule gives at the DPI of the screen the test runs on.
struct Scaled {
    int dpi;
    int pen;             // the shapes' pen width
    int displayAdvance;  // of the display font, whose character height is 19 px rounded
    int displayLine;
    int cornerEllipse;  // of Shape2
};

const Scaled kScales[] = {
    {96, 1, 11, 22, 24},
    {120, 1, 14, 27, 30},  // the display font at 24 px
    {144, 2, 17, 33, 36},  // the display font at 29 px
};

}  // namespace

class TerminalWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<THome> home_;

    QImage Shot() { return home_->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QImage DisplayShot(const QString& text) {
        home_->lblVisor->setText(text);
        return Shot().copy(Device(kTextArea));
    }
    // A rectangle of the 96-DPI layout in device pixels: its edges scaled
    // and rounded to whole pixels.
    QRect Device(const QRect& logical) const {
        const qreal ratio = home_->devicePixelRatioF();
        auto scaled = [ratio](int position) { return qRound(position * ratio); };
        return QRect(QPoint(scaled(logical.left()), scaled(logical.top())),
                     QPoint(scaled(logical.right() + 1) - 1, scaled(logical.bottom() + 1) - 1));
    }
    const Scaled& Scale() const {
        const int dpi = qRound(96 * home_->devicePixelRatioF());
        for (const Scaled& scale : kScales)
            if (scale.dpi == dpi) return scale;
        qFatal("no expectations for %d DPI", dpi);
    }

private slots:
    void init() {
        home_ = std::make_unique<THome>();
        home_->show();
        QVERIFY(QTest::qWaitForWindowActive(home_.get()));
    }
    void cleanup() { home_.reset(); }

    void windowIsFixedFramelessAndCentred() {
        QCOMPARE(home_->size(), QSize(377, 442));
        QCOMPARE(home_->minimumSize(), home_->maximumSize());
        QVERIFY(home_->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(home_->windowTitle(), QStringLiteral("Home"));
        const QImage icon = home_->windowIcon().pixmap(32, 32).toImage();
        QCOMPARE(icon.size(), QSize(32, 32));
        QCOMPARE(qAlpha(icon.pixel(16, 16)), 255);
        const QRect area = home_->screen()->availableGeometry();
        QCOMPARE(home_->pos(), QPoint(area.left() + (area.width() - 377) / 2, area.top() + (area.height() - 442) / 2));
    }

    void fontsResolveToTheDesignMetrics() {
        AT_96_DPI_ONLY();
        const QFontMetrics display(home_->lblVisor->font());
        QVERIFY(QFontInfo(home_->lblVisor->font()).fixedPitch());
        QVERIFY(QFontInfo(home_->lblVisor->font()).bold());
        QCOMPARE(display.horizontalAdvance(QLatin1Char('M')), 11);
        QCOMPARE(display.height(), 22);
        for (QLineEdit* field : {home_->edtIP, home_->edtPorta, home_->edtCodigo}) {
            QCOMPARE(field->font().pixelSize(), 16);
            QCOMPARE(QFontInfo(field->font()).bold(), field == home_->edtCodigo);
            QVERIFY(!QFontInfo(field->font()).fixedPitch());
        }
        QCOMPARE(home_->Label1->font().pixelSize(), 9);
        QCOMPARE(home_->Label1->geometry().topLeft(), QPoint(91, 423));
        QCOMPARE(home_->Label1->width(), QFontMetrics(home_->Label1->font()).horizontalAdvance(home_->Label1->text()));
    }

    void closeButtonShowsHoverAndPressFeedback() {
        AT_96_DPI_ONLY();
        auto* button = home_->SpeedButton1;
        const QRect box = button->geometry();
        const QImage rest = Shot().copy(box);
        QEnterEvent enter(QPointF(16, 16), QPointF(16, 16), QPointF(button->mapToGlobal(QPoint(16, 16))));
        QApplication::sendEvent(button, &enter);
        const QImage hover = Shot().copy(box);
        QVERIFY(hover != rest);
        button->setDown(true);
        const QImage pressed = Shot().copy(box);
        button->setDown(false);
        QVERIFY(pressed != hover);
        // Pressed, the glyph's orange square sits one pixel further right.
        auto orangeLeft = [](const QImage& image) {
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, 16) == 0xffd86344) return x;
            return -1;
        };
        QVERIFY(orangeLeft(rest) >= 0);
        QCOMPARE(orangeLeft(pressed), orangeLeft(rest) + 1);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QCOMPARE(Shot().copy(box), rest);
    }

    void keyColourWhereNothingPaints_data() {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("column 0, row 0") << QPoint(0, 0);
        QTest::newRow("column 0, row 200") << QPoint(0, 200);
        QTest::newRow("row 441") << QPoint(188, 441);
        QTest::newRow("row 0") << QPoint(376, 0);
    }
    void keyColourWhereNothingPaints() {
        AT_96_DPI_ONLY();
        QFETCH(QPoint, at);
        QCOMPARE(Shot().pixel(at), kKey);
        QVERIFY2(!home_->mask().contains(at), "key-coloured pixel not cut out of the window");
    }

    void maskHoldsExactlyTheUnkeyedPixels() {
        AT_96_DPI_ONLY();
        const QImage shot = Shot();
        const QRegion mask = home_->mask();
        QVERIFY(!mask.isEmpty());
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); ++x) QCOMPARE(mask.contains(QPoint(x, y)), shot.pixel(x, y) != kKey);
    }

    // Where nothing covers it (the strips left of the display and right of
    // it above the close button), the window shows the background picture
    // moved by (-31, 1), its transparent colour keyed out.
    void backgroundPictureLandsAtMinus31And1() {
        AT_96_DPI_ONLY();
        const QImage picture = Asset("background.bmp").convertToFormat(QImage::Format_RGB32);
        const QRgb transparent = picture.pixel(0, picture.height() - 1);
        const QImage shot = Shot();
        int drawn = 0;
        for (const QRect& strip : {QRect(0, 0, 36, 442), QRect(345, 0, 32, 392)}) {
            for (int y = strip.top(); y <= strip.bottom(); ++y) {
                for (int x = strip.left(); x <= strip.right(); ++x) {
                    const int px = x + 31, py = y - 1;
                    const bool covered = py >= 0 && py < 440;
                    const QRgb source = covered ? picture.pixel(px, py) : transparent;
                    const QRgb expected = source == transparent ? kKey : source;
                    QCOMPARE(shot.pixel(x, y), expected);
                    drawn += expected != kKey;
                }
            }
        }
        QVERIFY(drawn > 0);
    }

    void logoIsFitted62By33At48And8() {
        AT_96_DPI_ONLY();
        QCOMPARE(home_->Image2->geometry(), QRect(45, 8, 69, 33));
        QCOMPARE(home_->Image2->PictureRect(), QRect(3, 0, 62, 33));
        const QImage logo = prelume::ResizeNearest(prelume::KeyOutBottomLeftColour(Asset("logo.bmp")), QSize(62, 33));
        // The same window without the logo: what shows through its ground.
        const QImage shot = Shot();
        home_->Image2->hide();
        const QImage under = Shot();
        home_->Image2->show();
        int logoPixels = 0;
        for (int y = 8; y <= 40; ++y) {
            for (int x = 45; x <= 113; ++x) {
                const bool inLogo = x >= 48 && x <= 109;
                const QRgb source = inLogo ? logo.pixel(x - 48, y - 8) : 0;
                const bool opaque = inLogo && qAlpha(source) == 255;
                QCOMPARE(shot.pixel(x, y), opaque ? (source | 0xff000000) : under.pixel(x, y));
                logoPixels += opaque;
            }
        }
        QVERIFY(logoPixels > 0);
        QVERIFY(logoPixels < 62 * 33);  // its ground is see-through
    }

    // Shape1 fills Panel1: a black outline of the pen's width along all four
    // edges of the panel as scaled, the blue inside it.
    void displayIsBlueInABlackOutline() {
        const QImage shot = Shot();
        const QRect panel = Device(QRect(36, 62, 308, 190));
        const int pen = Scale().pen;
        auto outlined = [&](QPoint edge, QPoint inward) {
            for (int depth = 0; depth < pen; ++depth)
                if (shot.pixel(edge + depth * inward) != kBlack) return false;
            return shot.pixel(edge + pen * inward) == kBlue;
        };
        auto at = [](QPoint p) { return qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())); };
        for (int x = panel.left() + pen; x <= panel.right() - pen; ++x) {
            QVERIFY2(outlined(QPoint(x, panel.top()), QPoint(0, 1)), at(QPoint(x, panel.top())));
            QVERIFY2(outlined(QPoint(x, panel.bottom()), QPoint(0, -1)), at(QPoint(x, panel.bottom())));
        }
        for (int y = panel.top() + pen; y <= panel.bottom() - pen; ++y) {
            QVERIFY2(outlined(QPoint(panel.left(), y), QPoint(1, 0)), at(QPoint(panel.left(), y)));
            QVERIFY2(outlined(QPoint(panel.right(), y), QPoint(-1, 0)), at(QPoint(panel.right(), y)));
        }
        for (QPoint corner : {panel.topLeft(), panel.topRight(), panel.bottomLeft(), panel.bottomRight()})
            QCOMPARE(shot.pixel(corner), kBlack);
        QVERIFY(kBlue != kKey);
    }

    // The display font's character height is scaled and rounded to whole
    // pixels, and the text is laid out with that font's own advance and
    // line height.
    void displayAdvanceAndLineHeightAreThoseOfTheRoundedFont() {
        const QRect area(QPoint(0, 0), Device(kTextArea).size());
        const QRect one = BoundsOf(DisplayShot(QStringLiteral("M")), kWhite, area);
        const QRect three = BoundsOf(DisplayShot(QStringLiteral("MMM")), kWhite, area);
        const QRect lines = BoundsOf(DisplayShot(QStringLiteral("M\r\nM\r\nM")), kWhite, area);
        QVERIFY(!one.isEmpty());
        QCOMPARE(three.width() - one.width(), 2 * Scale().displayAdvance);
        QCOMPARE(lines.height() - one.height(), 2 * Scale().displayLine);
        QCOMPARE(one.top() - lines.top(), Scale().displayLine);
    }

    // The footer's box follows its text in the scaled font: none of it is cut.
    void footerShowsItsWholeText() {
        const QRect footer = Device(QRect(91, 423, 240, 12));
        const QImage shown = Shot().copy(footer);
        home_->Label1->resize(home_->Label1->width() + 40, home_->Label1->height());
        QCOMPARE(Shot().copy(footer), shown);
    }

    // Shape2's corners are cut by the same quarter ellipse, mirrored: the
    // shape is symmetric about both its axes.
    void roundedCornersAreMirrorImages() {
        // The shape alone, on nothing.
        QImage shape(Device(home_->Shape2->geometry()).size(), QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(home_->devicePixelRatioF());
        shape.fill(Qt::transparent);
        home_->Shape2->render(&shape, QPoint(), QRegion(), {});
        const int width = shape.width(), height = shape.height();
        auto painted = [&](int x, int y) { return qAlpha(shape.pixel(x, y)) != 0; };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                QCOMPARE(painted(x, y), painted(width - 1 - x, y));
                QCOMPARE(painted(x, y), painted(x, height - 1 - y));
            }
        // Each corner loses about what a quarter ellipse leaves of its square;
        // the edges between the corners are whole.
        const int radius = Scale().cornerEllipse / 2;
        int cut = 0;
        for (int y = 0; y < radius; ++y)
            for (int x = 0; x < radius; ++x) cut += !painted(x, y);
        const double expected = (1 - M_PI / 4) * radius * radius;
        QVERIFY2(std::abs(cut - expected) <= 0.1 * expected + 1, qPrintable(QString::number(cut)));
        QVERIFY(painted(radius, 0) && painted(0, radius) && painted(width / 2, 0) && painted(0, height / 2));
        QCOMPARE(QColor(shape.pixel(width / 2, height / 2)), QColor(192, 192, 192));
    }

    void idlePromptIsOneCentredLine81PxBelowTheTop() {
        AT_96_DPI_ONLY();
        const QRect ink = BoundsOf(Shot(), kWhite, kTextArea);
        QVERIFY(!ink.isEmpty());
        // The line box is 231 x 22 at (35, 81) of the text area.
        const QRect line(kTextArea.left() + 35, kTextArea.top() + 81, 231, 22);
        QVERIFY2(
            line.contains(ink),
            qPrintable(
                QStringLiteral("ink at %1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        QCOMPARE(home_->lblVisor->BlockTop(), 81);
        // 'I' sits at the very left of the line, the last '.' near its right.
        QVERIFY(ink.left() <= line.left() + 5);
        QVERIFY(ink.right() >= line.right() - 8);
    }

    void lineOf28CharactersWrapsIntoTwoCentredLines() {
        AT_96_DPI_ONLY();
        const QImage two = DisplayShot(QStringLiteral("ARROZ TIPO 1 5KG PACOTE 1234"));
        const QImage first = DisplayShot(QStringLiteral("ARROZ TIPO 1 5KG PACOTE"));
        const QImage second = DisplayShot(QStringLiteral("1234"));
        // A two-line block starts at (184 - 44) / 2 = 70; one line at 81.
        QCOMPARE(two.copy(0, 70, 302, 22), first.copy(0, 81, 302, 22));
        QCOMPARE(two.copy(0, 92, 302, 22), second.copy(0, 81, 302, 22));
    }

    // Nine lines are 198 px in a 184 px area: 7 px of the first and of the
    // last line are cut off, and the middle line sits where a single line does.
    void nineLineBlockIsCutBy7PxAtBothEnds() {
        AT_96_DPI_ONLY();
        const QString nine = QStringLiteral("A\r\n2\r\n3\r\n4\r\nE\r\n6\r\n7\r\n8\r\nI");
        const QImage block = DisplayShot(nine);
        QCOMPARE(home_->lblVisor->BlockTop(), -7);
        QCOMPARE(block.copy(0, 0, 302, 15), DisplayShot(QStringLiteral("A")).copy(0, 81 + 7, 302, 15));
        QCOMPARE(block.copy(0, 81, 302, 22), DisplayShot(QStringLiteral("E")).copy(0, 81, 302, 22));
        QCOMPARE(block.copy(0, 169, 302, 15), DisplayShot(QStringLiteral("I")).copy(0, 81, 302, 15));
    }

    void overlongWordIsCentredAndCutAtBothSides() {
        AT_96_DPI_ONLY();
        const QImage shot = DisplayShot(QString(31, QLatin1Char('M')));
        // 341 px in 302: 19 px cut on the left, 20 on the right; 'M' inks both edges.
        const QRect ink = BoundsOf(shot, kWhite, shot.rect());
        QCOMPARE(ink.left(), 0);
        QCOMPARE(ink.right(), 301);
    }

    void singleAmpersandUnderlinesTheNextCharacter() {
        AT_96_DPI_ONLY();
        const QImage marked = DisplayShot(QStringLiteral("A&B"));
        const QImage plain = DisplayShot(QStringLiteral("AB"));
        QVERIFY(marked != plain);
        // They differ only below the baseline, under the 'B' (x 151 to 161).
        const QRect difference = [&] {
            QRect r;
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x)
                    if (marked.pixel(x, y) != plain.pixel(x, y)) r |= QRect(x, y, 1, 1);
            return r;
        }();
        const int baseline = 81 + QFontMetrics(home_->lblVisor->font()).ascent();
        QVERIFY(difference.top() > baseline - 1);
        QVERIFY(difference.left() >= 151 && difference.right() <= 161);
    }

    void doubleAmpersandShowsOne() {
        AT_96_DPI_ONLY();
        const QRect ink = BoundsOf(DisplayShot(QStringLiteral("&&")), kWhite, QRect(0, 0, 302, 184));
        QVERIFY(!ink.isEmpty());
        QVERIFY(ink.width() <= 11);  // one character cell
        QCOMPARE(BoundsOf(DisplayShot(QStringLiteral("&")), kWhite, QRect(0, 0, 302, 184)), QRect());
    }

    void codeFieldShowsItsHintInGreyUntilFocused() {
        AT_96_DPI_ONLY();
        QLineEdit* code = home_->edtCodigo;
        const QRect field = code->geometry();
        const QRgb maroon = 0xff800000;
        auto greyInk = [&] {
            const QImage shot = Shot().copy(field);
            int grey = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QRgb p = shot.pixel(x, y);
                    grey += p != maroon && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
                }
            return grey;
        };
        QCOMPARE(code->placeholderText(), QStringLiteral("7899567248924"));
        QVERIFY(!code->hasFocus());
        QVERIFY(greyInk() > 50);
        code->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(code->hasFocus());
        QCOMPARE(greyInk(), 0);
    }

    void emptiedAddressFieldShowsItsHintOnceLeft() {
        AT_96_DPI_ONLY();
        QLineEdit* address = home_->edtIP;
        QVERIFY(address->hasFocus());
        address->clear();
        home_->edtPorta->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!address->hasFocus());
        const QImage hint = Shot().copy(address->geometry());
        address->setText(QStringLiteral("127.0.0.1"));
        address->deselect();
        const QImage text = Shot().copy(address->geometry());
        // Same characters in the same place: grey (darker than the silver
        // ground) for the hint, white for the text.
        auto inkBounds = [](const QImage& image, bool darker) {
            QRect bounds;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const int red = qRed(image.pixel(x, y));
                    if (darker ? red < 192 : red > 192) bounds |= QRect(x, y, 1, 1);
                }
            return bounds;
        };
        const QRect hintInk = inkBounds(hint, true);
        const QRect textInk = inkBounds(text, false);
        QVERIFY(!hintInk.isEmpty());
        QVERIFY(inkBounds(hint, false).isEmpty());
        QVERIFY(textInk.adjusted(-1, -1, 1, 1).contains(hintInk));
        QVERIFY(hintInk.width() >= textInk.width() - 2);
    }

    // The compiled-in pictures are what the window made of the asset files
    // at start-up before: keyed out, the logo shrunk into its box by keeping
    // whole rows and columns; and the window draws them in place.
    void picturesAreTheAssetsKeyedAndFitted() {
        using prelume::ImageOf;
        using prelume::KeyOutBottomLeftColour;
        QCOMPARE(ImageOf(prelume::kPreparedBackground), KeyOutBottomLeftColour(Asset("background.bmp")));
        QCOMPARE(ImageOf(prelume::kPreparedLogo),
                 prelume::ResizeNearest(KeyOutBottomLeftColour(Asset("logo.bmp")), QSize(62, 33)));
        QCOMPARE(ImageOf(prelume::kPreparedCloseGlyph), KeyOutBottomLeftColour(Asset("close.bmp")));
        QCOMPARE(ImageOf(prelume::kPreparedIcon), Asset("icon.ico"));
        QCOMPARE(home_->Image1->ShownPicture().constBits(), prelume::kPreparedBackground.pixels);
        QCOMPARE(home_->Image2->ShownPicture().constBits(), prelume::kPreparedLogo.pixels);
    }

    // At scale 1 the cut comes from the background picture and the other
    // controls painted alone; it is the one the whole window painted gives.
    void maskIsTheOneOfTheWholePaintedWindow() {
        AT_96_DPI_ONLY();
        const QRegion expected(home_->grab().createMaskFromColor(QColor::fromRgb(kKey), Qt::MaskInColor));
        QVERIFY(!expected.isEmpty());
        const QRegion difference = home_->mask() ^ expected;
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("differs in %1 rectangles, first at %2,%3")
                                                      .arg(difference.rectCount())
                                                      .arg(difference.boundingRect().x())
                                                      .arg(difference.boundingRect().y())));
    }

    // A control that does not lie wholly on shown pixels of the ground is
    // painted for the cut; one that does is taken whole. A window of 40 x 20
    // whose ground is opaque grey on its left half and see-through on its
    // right half; `painted` says whether the control fills its box.
    void cutOfAControlIsTheOneOfTheWholePaintedWindow_data() {
        QTest::addColumn<QRect>("box");
        QTest::addColumn<bool>("painted");
        QTest::newRow("filled, on the grey half") << QRect(2, 2, 10, 10) << true;
        QTest::newRow("filled, across both halves") << QRect(15, 5, 12, 8) << true;
        QTest::newRow("filled, on the see-through half") << QRect(25, 3, 10, 10) << true;
        QTest::newRow("painting nothing, across both halves") << QRect(15, 5, 12, 8) << false;
        QTest::newRow("painting nothing, on the see-through half") << QRect(25, 3, 10, 10) << false;
    }
    void cutOfAControlIsTheOneOfTheWholePaintedWindow() {
        QFETCH(QRect, box);
        QFETCH(bool, painted);
        QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width() / 2; ++x) picture.setPixel(x, y, qRgb(128, 128, 128));
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window.setFixedSize(picture.size());
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(kKey));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* ground = new prelume::PictureBox(picture, prelume::kBackgroundPlacement, &window);
        ground->setGeometry(window.rect());
        auto* control = new QWidget(&window);
        control->setGeometry(box);
        if (painted) {
            QPalette red = control->palette();
            red.setColor(QPalette::Window, Qt::red);
            control->setPalette(red);
            control->setAutoFillBackground(true);
        }
        if (window.devicePixelRatioF() != 1.0) QSKIP("the cut at scale 1");

        const QRegion expected(window.grab().createMaskFromColor(QColor::fromRgb(kKey), Qt::MaskInColor));
        const QRegion cut = prelume::UnkeyedRegion(&window, *ground, QColor::fromRgb(kKey));
        QCOMPARE(cut ^ expected, QRegion());
        QVERIFY(cut.contains(QRect(0, 0, 20, 20)));
        QCOMPARE(cut.contains(QPoint(box.right(), box.bottom())), painted || box.right() < 20);
    }

    void noControlPaintsTheKeyColour() {
        AT_96_DPI_ONLY();
        // Every key-coloured pixel lies outside the pictured housing or where
        // the background picture is transparent.
        const QImage picture = Asset("background.bmp").convertToFormat(QImage::Format_RGB32);
        const QRgb transparent = picture.pixel(0, picture.height() - 1);
        const QImage shot = Shot();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixel(x, y) != kKey) continue;
                const int px = x + 31, py = y - 1;
                const bool behindPicture = py < 0 || py >= 440 || picture.pixel(px, py) == transparent;
                if (!behindPicture) QFAIL(qPrintable(QStringLiteral("key colour painted at %1,%2").arg(x).arg(y)));
            }
    }
};

PRELUME_TERMINAL_TEST_MAIN(TerminalWindowTest)
#include "terminal_window_test.moc"
