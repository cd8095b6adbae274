// An X server of a test's own (Xvfb), on the first free display number,
// stopped when the object goes.
#pragma once

#include "tests/support/child_process.h"

#include <memory>
#include <string>

namespace prelume::test {

class Xvfb {
public:
    // One screen of `width` x `height` at 24 bits, no TCP. Ready when
    // constructed, or DisplayName() is empty when it did not start.
    Xvfb(int width, int height);

    // ":N", for DISPLAY and XOpenDisplay.
    const std::string& DisplayName() const { return displayName_; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string displayName_;
};

}  // namespace prelume::test
