#include "tests/support/xvfb.h"

#include <unistd.h>

#include <vector>

namespace prelume::test {

Xvfb::Xvfb(int width, int height) {
    // Xvfb picks a free display number and writes it to -displayfd once it
    // accepts connections.
    int displayPipe[2];
    if (pipe(displayPipe) != 0) return;
    process_ = std::make_unique<ChildProcess>(
        "Xvfb",
        std::vector<std::string>{"-displayfd", std::to_string(displayPipe[1]), "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
        ChildOptions{.keepFd = displayPipe[1]});
    close(displayPipe[1]);
    char number[16] = {};
    const ssize_t n = read(displayPipe[0], number, sizeof number - 1);
    close(displayPipe[0]);
    if (n <= 0) return;
    displayName_ = ":" + std::string(number, std::size_t(n - (number[n - 1] == '\n')));
}

}  // namespace prelume::test
