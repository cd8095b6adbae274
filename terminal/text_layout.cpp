#include "terminal/text_layout.h"

namespace prelume {
namespace {

struct Glyph {
    QChar ch;
    bool underlined = false;
    int advance = 0;
};

// One paragraph (no CR LF inside) to drawable glyphs: mnemonic markers out,
// tabs expanded to spaces up to the next stop.
QList<Glyph> ToGlyphs(QStringView paragraph, const QFontMetrics& metrics) {
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    const int tabStop = 8 * metrics.averageCharWidth();
    QList<Glyph> glyphs;
    glyphs.reserve(paragraph.size());
    int x = 0;
    bool underlineNext = false;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        QChar ch = paragraph[i];
        if (ch == QLatin1Char('&')) {
            if (i + 1 < paragraph.size() && paragraph[i + 1] == QLatin1Char('&')) {
                ++i;  // "&&" is one literal ampersand
            } else {
                underlineNext = true;
                continue;
            }
        }
        if (ch == QLatin1Char('\t') && tabStop > 0 && space > 0) {
            const int next = (x / tabStop + 1) * tabStop;
            while (x < next) {
                glyphs.append({QLatin1Char(' '), false, space});
                x += space;
            }
            underlineNext = false;
            continue;
        }
        const int advance = metrics.horizontalAdvance(ch);
        glyphs.append({ch, underlineNext, advance});
        x += advance;
        underlineNext = false;
    }
    return glyphs;
}

LaidOutLine MakeLine(const QList<Glyph>& glyphs, qsizetype from, qsizetype to, const QFontMetrics& metrics) {
    LaidOutLine line;
    line.text.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        if (glyphs[i].underlined) line.underlined.append(int(line.text.size()));
        line.text.append(glyphs[i].ch);
    }
    line.width = metrics.horizontalAdvance(line.text);
    return line;
}

int Width(const QList<Glyph>& glyphs, qsizetype from, qsizetype to) {
    int w = 0;
    for (qsizetype i = from; i < to; ++i) w += glyphs[i].advance;
    return w;
}

bool IsSpace(const Glyph& g) { return g.ch == QLatin1Char(' '); }

// Greedy wrap: each line ends after the last word that fits; the spaces at a
// break are dropped; a word wider than the area stays whole on its own line.
void WrapParagraph(const QList<Glyph>& glyphs, const QFontMetrics& metrics, int wrapWidth, QList<LaidOutLine>& out) {
    const qsizetype n = glyphs.size();
    qsizetype start = 0;
    do {
        if (wrapWidth <= 0 || Width(glyphs, start, n) <= wrapWidth) {
            out.append(MakeLine(glyphs, start, n, metrics));
            return;
        }
        qsizetype lineEnd = -1;
        qsizetype i = start;
        int width = 0;
        while (i < n) {
            qsizetype j = i;
            int w = width;
            while (j < n && IsSpace(glyphs[j])) w += glyphs[j++].advance;
            while (j < n && !IsSpace(glyphs[j])) w += glyphs[j++].advance;
            if (w > wrapWidth) {
                if (lineEnd < 0) lineEnd = j;  // the first word alone is too wide: keep it whole
                break;
            }
            lineEnd = j;
            width = w;
            i = j;
        }
        out.append(MakeLine(glyphs, start, lineEnd, metrics));
        start = lineEnd;
        while (start < n && IsSpace(glyphs[start])) ++start;
    } while (start < n);
}

}  // namespace

QList<LaidOutLine> LayOutText(const QString& text, const QFontMetrics& metrics, int wrapWidth) {
    QList<LaidOutLine> lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype breakAt = text.indexOf(QLatin1String("\r\n"), from);
        const QStringView paragraph = QStringView(text).mid(from, breakAt < 0 ? -1 : breakAt - from);
        WrapParagraph(ToGlyphs(paragraph, metrics), metrics, wrapWidth, lines);
        if (breakAt < 0) break;
        from = breakAt + 2;
    }
    return lines;
}

}  // namespace prelume
