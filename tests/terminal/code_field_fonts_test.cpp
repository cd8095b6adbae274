// The code field with only the fonts that the package prelume depends on
// (FONTCONFIG_FILE names their folders and nothing else, as on a fresh
// Debian with the package installed): a 13-digit EAN shows whole, as the
// hint and as typed.
#include "terminal/FPrincipal.h"
#include "tests/terminal/terminal_test_main.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QStyleOptionFrame>

#include <memory>

namespace {

constexpr auto kEan = "7899567248924";

// The width QLineEdit lays its text out in: the contents rectangle less the
// text margins and its own 2-pixel margin on each side. Text wider than that
// scrolls (the first digits go out of view) and a hint is elided.
int LineWidth(QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    return contents.marginsRemoved(field->textMargins()).width() - 2 * 2;
}

}  // namespace

class CodeFieldFontsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<THome> home_;

private slots:
    void init() {
        home_ = std::make_unique<THome>();
        home_->show();
        QVERIFY(QTest::qWaitForWindowActive(home_.get()));
    }
    void cleanup() { home_.reset(); }

    void fontsComeFromThePackagesOnly() {
        // Without any font the field would measure nothing and fit anything.
        QVERIFY(!QFontDatabase::families().isEmpty());
        const QFontInfo used(home_->edtCodigo->font());
        QVERIFY2(QFontDatabase::families().contains(used.family()), qPrintable(used.family()));
        QVERIFY(home_->edtCodigo->fontMetrics().horizontalAdvance(QLatin1Char('7')) > 0);
    }

    void hintShowsTheWholeCode() {
        QLineEdit* field = home_->edtCodigo;
        QCOMPARE(field->placeholderText(), QString::fromLatin1(kEan));
        const QFontMetrics metrics = field->fontMetrics();
        QCOMPARE(metrics.elidedText(field->placeholderText(), Qt::ElideRight, LineWidth(field)),
                 field->placeholderText());
    }

    void typedCodeFitsWhole() {
        QLineEdit* field = home_->edtCodigo;
        field->setFocus();
        QTest::keyClicks(field, QString::fromLatin1(kEan));
        QCOMPARE(field->text(), QString::fromLatin1(kEan));
        const QFontInfo used(field->font());
        // QLineEdit scrolls once the text and the cursor after it do not fit.
        const int width = field->fontMetrics().horizontalAdvance(field->text()) + 1;
        QVERIFY2(width <= LineWidth(field), qPrintable(QStringLiteral("%1 needs %2 pixels, the field has %3")
                                                           .arg(used.family())
                                                           .arg(width)
                                                           .arg(LineWidth(field))));
    }
};

PRELUME_TERMINAL_TEST_MAIN(CodeFieldFontsTest)
#include "code_field_fonts_test.moc"
