// What the window's handlers do with the display, the query and the timer,
// the same in every window: Enter in the code field stops the timer, runs
// the query and starts the timer again, so the idle prompt comes back one
// full interval after the query has returned; the tick writes the idle
// prompt and stops the timer. Everything runs on the user-interface thread,
// and the query blocks it while it runs.
#pragma once

#include "terminal/core/switched_timer.h"

#include <functional>
#include <string_view>

namespace prelume::window {

inline constexpr char16_t kEnterCharacter = 13;

// Called for each character typed into the code field, before the field
// handles it. Runs `query` when `key` is character 13 and returns whether it
// did. A query that throws leaves the timer off.
bool CodeFieldKeyPress(char16_t key, SwitchedTimer& timer, const std::function<void()>& query);

// Called on each tick of the timer; `showText` writes the display.
void TimerTick(SwitchedTimer& timer, const std::function<void(std::string_view)>& showText);

}  // namespace prelume::window
