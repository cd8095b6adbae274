// How the display breaks, wraps and marks its text, measured in the
// display's own font.
#include "terminal/text_layout.h"
#include "tests/terminal/terminal_test_main.h"

#include <QFont>
#include <QFontInfo>

using prelume::LaidOutLine;
using prelume::LayOutText;

namespace {

// Every case measures with this font, so the pixel counts below hold only for this family, size
// and weight. The second family is the fallback where the first is not installed.
QFont DisplayFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    font.setPixelSize(19);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// At 11 pixels a character, 27 characters take 297 pixels and fit, while 28 take 308 and do not.
constexpr int kDisplayWidth = 302;

// Keeps only the text of each line, so the wrapping cases compare breaks without widths or
// underlines.
QStringList Texts(const QList<LaidOutLine>& lines) {
    QStringList texts;
    for (const auto& line : lines) texts << line.text;
    return texts;
}

}  // namespace

// Qt Test runs each slot ending in _data first, then calls the slot it is named after once per
// row, where QFETCH reads the columns by name.
class TextLayoutTest : public QObject {
    Q_OBJECT
private slots:
    // The wrapping cases rest on these metrics. If another font is substituted, this fails too and
    // shows that the font, not the layout, has changed. Equal advances for W and i show a fixed
    // pitch.
    void displayFontHasTheDesignMetrics() {
        const QFontMetrics metrics(DisplayFont());
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char('W')), 11);
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), 11);
        QCOMPARE(metrics.height(), 22);
        // 27 characters fit on a display line, 28 do not.
        QVERIFY(metrics.horizontalAdvance(QString(27, QLatin1Char('x'))) <= kDisplayWidth);
        QVERIFY(metrics.horizontalAdvance(QString(28, QLatin1Char('x'))) > kDisplayWidth);
    }

    void breaksAndWraps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << "Informe um produto..." << QStringList{"Informe um produto..."};
        // The second CR LF ends a line with nothing on it, and that empty line is kept.
        QTest::newRow("CR LF breaks") << "a\r\n\r\nb" << QStringList{"a", "", "b"};
        QTest::newRow("lone LF is no break") << "a\nb" << QStringList{"a\nb"};
        QTest::newRow("27 characters stay")
            << "ARROZ TIPO 1 5KG PACOTE 123" << QStringList{"ARROZ TIPO 1 5KG PACOTE 123"};
        // The whole text would need 308 pixels, so the break goes back to the space before 1234,
        // which then appears on neither line.
        QTest::newRow("28 characters wrap at the last space that fits")
            << "ARROZ TIPO 1 5KG PACOTE 1234" << QStringList{"ARROZ TIPO 1 5KG PACOTE", "1234"};
        QTest::newRow("spaces at the break are dropped")
            << "AAAAAAAAAAAAAAAAAAAAAAAAAA   BBB" << QStringList{"AAAAAAAAAAAAAAAAAAAAAAAAAA", "BBB"};
        // The 30-character word needs 330 pixels, so a returned line can be wider than the width
        // asked for.
        QTest::newRow("a long word stays whole on its own line")
            << "X ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 Y" << QStringList{"X", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "Y"};
        // The second line stops at 23 characters because adding a space and "onze" would make 28.
        QTest::newRow("wraps more than once")
            << "um dois tres quatro cinco seis sete oito nove dez onze doze treze"
            << QStringList{"um dois tres quatro cinco", "seis sete oito nove dez", "onze doze treze"};
        QTest::newRow("product text") << "CAFE 500G\r\n\r\nVarejo: R$ 24,90\r\nAtacado: R$ 22,50"
                                      << QStringList{"CAFE 500G", "", "Varejo: R$ 24,90", "Atacado: R$ 22,50"};
        // "ab" fills two columns, so the tab becomes six spaces and c lands at index 8.
        QTest::newRow("tab to the eighth column") << "ab\tc" << QStringList{"ab      c"};
    }
    void breaksAndWraps() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(Texts(LayOutText(text, QFontMetrics(DisplayFont()), kDisplayWidth)), lines);
    }

    void widthIsTheDrawnAdvance() {
        const auto lines =
            LayOutText(QStringLiteral("Informe um produto..."), QFontMetrics(DisplayFont()), kDisplayWidth);
        QCOMPARE(lines.size(), 1);
        // 21 characters of 11 pixels each.
        QCOMPARE(lines[0].width, 231);
    }

    void ampersandsAreMnemonicMarkers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Positions index the shown text, after the markers are taken out.
        QTest::addColumn<QList<int>>("underlined");
        QTest::newRow("single marks the next") << "&Sair"
                                               << "Sair" << QList<int>{0};
        QTest::newRow("in the middle") << "A&B"
                                       << "AB" << QList<int>{1};
        QTest::newRow("double shows one") << "P&&G"
                                          << "P&G" << QList<int>{};
        // The first two ampersands show one at index 1; the third marks b, at index 2.
        QTest::newRow("triple") << "a&&&b"
                                << "a&b" << QList<int>{2};
        QTest::newRow("trailing marker") << "fim&"
                                         << "fim" << QList<int>{};
    }
    void ampersandsAreMnemonicMarkers() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QList<int>, underlined);
        const auto lines = LayOutText(text, QFontMetrics(DisplayFont()), kDisplayWidth);
        // A failed QCOMPARE leaves the slot, so lines[0] is not read from an empty list.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, shown);
        QCOMPARE(lines[0].underlined, underlined);
    }

    // Counting all 29 source characters would give 319 pixels and wrap at the space.
    void markersDoNotCountTowardsTheWidth() {
        // 27 visible characters and two markers still fit on one line.
        const auto lines =
            LayOutText(QStringLiteral("&ABCDEFGHIJKLM NOPQRSTUVW&&XY"), QFontMetrics(DisplayFont()), kDisplayWidth);
        QCOMPARE(Texts(lines), QStringList{"ABCDEFGHIJKLM NOPQRSTUVW&XY"});
    }

    // A width of 0 turns wrapping off: 121 characters stay on one line despite the space between
    // the halves.
    void noWrapWithoutWidth() {
        const QString text(60, QLatin1Char('x'));
        QCOMPARE(Texts(LayOutText(text + " " + text, QFontMetrics(DisplayFont()), 0)), QStringList{text + " " + text});
    }
};

PRELUME_TERMINAL_TEST_MAIN(TextLayoutTest)
#include "text_layout_test.moc"
