// A progress bar on standard error for long imports: redrawn in place on a
// terminal, one line per tenth when standard error is a file or a pipe.
#pragma once

#include <cstdint>

namespace prelume::server {

// How a bar looks and when it shows.
struct ProgressStyle {
    const char* verb = "importing";
    std::uint64_t shownFrom = 1 << 20;  // a smaller total loads in a blink
    bool terminalOnly = false;          // no lines at all when standard error is a file or a pipe
};

class ProgressBar {
public:
    // `totalBytes` is what 100 % stands for: bytes of a file, or rows.
    explicit ProgressBar(std::uint64_t totalBytes, ProgressStyle style = {});
    ~ProgressBar();  // ends the bar's line, so that what follows starts on a line of its own
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    void Update(std::uint64_t doneBytes);
    void Finish();

private:
    std::uint64_t total_;
    const char* verb_;
    bool shown_;
    bool terminal_;
    int lastPercent_ = -1;
    bool lineOpen_ = false;  // a bar drawn in place, not yet ended by a line end
};

}  // namespace prelume::server
