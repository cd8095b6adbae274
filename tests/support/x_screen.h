// What a test sees of the terminal's window on an X server, and the mouse
// and keys it drives it with: the viewable top-level window named "Home",
// its geometry, pixels of the screen at window coordinates, the size of the
// white text on the display, and xdotool on the same server. For the tests
// of the Qt terminal and of the Windows one under Wine.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Xlib's Display and XImage. Xlib's macros (None, Bool, Status) break
// GoogleTest's headers, so this header leaves Xlib out; a test that calls
// Xlib itself includes it after GoogleTest.
struct _XDisplay;
struct _XImage;

namespace prelume::test {

struct ImageDeleter {
    void operator()(_XImage* image) const;
};

// Pixels read from the screen.
struct Image {
    std::unique_ptr<_XImage, ImageDeleter> image;
    int width = 0, height = 0;
    // 0xRRGGBB.
    unsigned long Pixel(int x, int y) const;
    // As a binary PPM, for a person to look at.
    void Save(const std::filesystem::path& file) const;
};

// A test fixture derives from it; its members are the test's to read and
// move (a drag changes left_ and top_).
class XScreen {
public:
    XScreen() = default;
    ~XScreen() { CloseDisplay(); }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

protected:
    // Connects to `displayName` and paints the root window `rootColour`, so
    // that what shows through the window's see-through parts is known; false
    // when the server does not answer.
    bool OpenDisplay(const std::string& displayName, unsigned long rootColour);
    void CloseDisplay();

    // Whether a viewable top-level window named "Home" is on the screen.
    bool AnyHomeWindow();
    // Finds the "Home" window once, with its geometry.
    bool FindWindow();
    // Reads the window's position again.
    void ReadPosition();

    // Pixels of the screen, at window coordinates.
    Image Screen(int x, int y, int w, int h);
    Image WholeScreen();

    // Size in pixels of the white text on the display, 0 x 0 when there is none.
    std::pair<int, int> DisplayInk();
    int DisplayInkHeight() { return DisplayInk().second; }

    // xdotool on this display; its exit code.
    int Xdotool(const std::vector<std::string>& args);
    int ClickAt(int x, int y);

    _XDisplay* x_ = nullptr;
    std::string display_;
    unsigned long window_ = 0;  // an X Window; 0 until found
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;

private:
    struct HomeWindow {
        unsigned long window;
        int left, top, width, height;
    };
    // The viewable top-level windows named "Home".
    std::vector<HomeWindow> HomeWindows();
};

}  // namespace prelume::test
