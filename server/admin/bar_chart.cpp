/*
 * Turns counts per period into one SVG string with three grid lines, stacked bars and thinned-out
 * labels. BarChartSvg finds the largest stacked total, rounds it up with AxisTop and scales the
 * bar heights against that top, so no stack rises past the upper grid line. SVG's y grows
 * downwards, which is why heights are subtracted from the base line.
 */
#include "server/admin/bar_chart.h"

#include "server/admin/html_text.h"

#include <algorithm>
#include <cstdio>

namespace prelume::server {

namespace {

// Rounds to one decimal, as 27.48 to 27.5. The C locale must have a point as its decimal mark,
// since SVG numbers need one.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A round top for the axis, even so that its middle line is a whole number:
// 2, 4 or 10 times a power of ten.
std::uint64_t AxisTop(std::uint64_t most) {
    std::uint64_t step = 1;
    for (;;) {
        for (const std::uint64_t m : {2u, 4u, 10u})
            if (step * m >= most) return step * m;
        step *= 10;
    }
}

}  // namespace

std::string BarChartSvg(const std::vector<ChartBar>& bars, const std::string& title) {
    constexpr double kWidth = 960, kHeight = 200, kLeft = 44, kBottom = 24, kTop = 10;
    std::uint64_t most = 0;
    for (const ChartBar& bar : bars) most = std::max(most, bar.found + bar.notFound);
    const std::uint64_t top = AxisTop(most);
    const double plotHeight = kHeight - kBottom - kTop;
    const double slot = bars.empty() ? 0 : (kWidth - kLeft) / static_cast<double>(bars.size());
    const double barWidth = std::max(1.0, slot * 0.72);
    std::string svg = "<svg class=\"grafico\" viewBox=\"0 0 960 200\" role=\"img\" aria-label=\"" + HtmlEscape(title) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\"><title>" + HtmlEscape(title) + "</title>";
    for (int line = 0; line <= 2; ++line) {
        const double y = kTop + plotHeight - plotHeight * line / 2.0;
        svg += "<line x1=\"" + Number(kLeft) + "\" x2=\"960\" y1=\"" + Number(y) + "\" y2=\"" + Number(y) +
               "\" stroke=\"#d9dee5\" stroke-width=\"1\"/>";
        svg += "<text x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(y + 4) +
               "\" text-anchor=\"end\" font-size=\"11\" fill=\"#5b6675\">" + std::to_string(top * line / 2) + "</text>";
    }
    // 24 bars get a label on every second one. Below 12 bars the division yields 0, and the floor
    // of 1 keeps the modulo below defined.
    const std::size_t labelEvery = std::max<std::size_t>(1, bars.size() / 12);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& bar = bars[i];
        // Centres the bar in its slot: 24 bars have slots of 38.2 and widths of 27.5, leaving
        // about 5.3 on each side.
        const double x = kLeft + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        const double foundHeight = plotHeight * static_cast<double>(bar.found) / static_cast<double>(top);
        const double missHeight = plotHeight * static_cast<double>(bar.notFound) / static_cast<double>(top);
        const double base = kTop + plotHeight;
        if (bar.found) {
            svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(base - foundHeight) + "\" width=\"" +
                   Number(barWidth) + "\" height=\"" + Number(foundHeight) + "\" fill=\"#2f7d5b\"><title>" +
                   HtmlEscape(bar.label) + ": " + std::to_string(bar.found) + " encontrados</title></rect>";
        }
        if (bar.notFound) {
            // Starts where the found part ends, so the two heights add up to the period's total.
            svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(base - foundHeight - missHeight) + "\" width=\"" +
                   Number(barWidth) + "\" height=\"" + Number(missHeight) + "\" fill=\"#d9822b\"><title>" +
                   HtmlEscape(bar.label) + ": " + std::to_string(bar.notFound) + " não encontrados</title></rect>";
        }
        if (i % labelEvery == 0) {
            svg += "<text x=\"" + Number(x + barWidth / 2) + "\" y=\"" + Number(kHeight - 6) +
                   "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#5b6675\">" + HtmlEscape(bar.label) + "</text>";
        }
    }
    svg += "</svg>";
    return svg;
}

}  // namespace prelume::server
