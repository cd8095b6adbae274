/*
 * Turns a count of bytes into a percentage and prints when that has moved on.
 */
#include "server/commands/progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace prelume::server {

namespace {
constexpr int kWidth = 40;
}  // namespace

ProgressBar::ProgressBar(std::uint64_t totalBytes, ProgressStyle style)
    : total_(totalBytes),
      verb_(style.verb),
      shown_(totalBytes >= style.shownFrom && totalBytes != 0),
      terminal_(::isatty(STDERR_FILENO) == 1) {
    if (style.terminalOnly && !terminal_) shown_ = false;
}

void ProgressBar::Update(std::uint64_t doneBytes) {
    if (!shown_) return;
    const int percent = static_cast<int>(doneBytes >= total_ ? 100 : doneBytes * 100 / total_);
    if (terminal_) {
        if (percent == lastPercent_) return;
        // At 37 %, 37 * 40 / 100 gives 14 '#' and 26 spaces.
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", verb_, std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, ' ').c_str(), percent);
        lineOpen_ = true;
    } else {
        // Integer division groups by tens. The initial -1 / 10 is 0, so 0 to 9 % print nothing.
        if (percent / 10 == lastPercent_ / 10) return;
        std::fprintf(stderr, "%s: %d%%\n", verb_, percent);
    }
    lastPercent_ = percent;
}

void ProgressBar::Finish() {
    if (!shown_) return;
    // Prints nothing if 100 % was already shown.
    Update(total_);
}

ProgressBar::~ProgressBar() {
    if (lineOpen_) std::fputc('\n', stderr);
}

}  // namespace prelume::server
