#include "terminal/core/switched_timer.h"

namespace prelume::window {

void SwitchedTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    if (enabled) {
        enabled_ = StartTicking();
    } else {
        StopTicking();
        enabled_ = false;
    }
}

}  // namespace prelume::window
