#include "terminal/core/display_cycle.h"

#include "terminal/core/window_layout.h"

namespace prelume::window {

bool CodeFieldKeyPress(char16_t key, SwitchedTimer& timer, const std::function<void()>& query) {
    if (key != kEnterCharacter) return false;
    timer.SetEnabled(false);
    query();
    timer.SetEnabled(true);
    return true;
}

void TimerTick(SwitchedTimer& timer, const std::function<void(std::string_view)>& showText) {
    showText(kIdlePrompt);
    timer.SetEnabled(false);
}

}  // namespace prelume::window
