// Lays a label's text out into lines the way the terminal's labels show it:
// CR LF breaks a line, word wrap at spaces, '&' marks the next character as
// a mnemonic ("&&" shows one '&'), tabs advance to every eighth column.
// Pure arithmetic on a QFontMetrics, so tests can check it without painting.
#pragma once

#include <QFontMetrics>
#include <QList>
#include <QString>

namespace prelume {

struct LaidOutLine {
    QString text;           // what is drawn: markers removed, tabs expanded
    QList<int> underlined;  // indices into `text` of the mnemonic characters
    int width = 0;          // advance of `text` in pixels
};

// `wrapWidth` <= 0 turns word wrap off.
QList<LaidOutLine> LayOutText(const QString& text, const QFontMetrics& metrics, int wrapWidth);

// Integer division that truncates toward zero, as the placement rules use it.
constexpr int DivTrunc(int a, int b) { return a / b; }

}  // namespace prelume
