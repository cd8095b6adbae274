// A bar chart drawn on the server as SVG: found and not found lookups per
// period, stacked. No script and no outside file: it is part of the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace prelume::server {

struct ChartBar {
    std::string label;  // under the bar; may be empty (written as given: the caller's own text)
    std::uint64_t found = 0, notFound = 0;
};

// `title` names the chart for screen readers.
std::string BarChartSvg(const std::vector<ChartBar>& bars, const std::string& title);

}  // namespace prelume::server
