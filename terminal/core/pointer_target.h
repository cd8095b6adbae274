// Which of the window's drawn controls a mouse press goes to: the topmost
// whose box holds the point (the box counts, not what the control paints).
// The child windows (the display's panel and the fields) lie above all of
// them and take their own presses; a press on a key-coloured pixel never
// reaches the window.
#pragma once

namespace prelume::window {

enum class DrawnControl { kNone, kImage1, kShape2, kCloseButton, kImage2, kFooter };

// `x`, `y` in the window's client pixels at `dpi`; `footerWidth` the
// footer's width there (it follows its text).
DrawnControl TopmostDrawnControl(int x, int y, int dpi, int footerWidth);

// Whether a press on `control` moves the window: the background picture and
// the logo do, with any button.
constexpr bool PressMovesWindow(DrawnControl control) {
    return control == DrawnControl::kImage1 || control == DrawnControl::kImage2;
}

}  // namespace prelume::window
