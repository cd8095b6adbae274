#include "tests/support/x_screen.h"

#include "tests/support/child_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>

namespace prelume::test {

namespace {

constexpr unsigned long kWhite = 0xffffff;
// The display's text area, in the window at 96 DPI.
constexpr int kDisplayLeft = 39, kDisplayTop = 65, kDisplayWidth = 302, kDisplayHeight = 184;

// Xlib's default handler ends the program on any error.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void ImageDeleter::operator()(_XImage* image) const { XDestroyImage(image); }

unsigned long Image::Pixel(int x, int y) const { return XGetPixel(image.get(), x, y) & 0xffffff; }

void Image::Save(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = Pixel(x, y);
            const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
            out.write(rgb, 3);
        }
}

bool XScreen::OpenDisplay(const std::string& displayName, unsigned long rootColour) {
    CloseDisplay();
    display_ = displayName;
    x_ = XOpenDisplay(display_.c_str());
    if (!x_) return false;
    XSetWindowBackground(x_, DefaultRootWindow(x_), rootColour);
    XClearWindow(x_, DefaultRootWindow(x_));
    XSync(x_, False);
    return true;
}

void XScreen::CloseDisplay() {
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
}

std::vector<XScreen::HomeWindow> XScreen::HomeWindows() {
    std::vector<HomeWindow> found;
    // A window may go between the listing and the questions about it (Wine
    // makes and destroys top-level windows of its own as a program starts):
    // it is then BadWindow, and not a "Home" window.
    XSync(x_, False);
    const auto previous = XSetErrorHandler(IgnoreError);
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) {
        XSetErrorHandler(previous);
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(x_, children[i], &name) && name && std::string(name) == "Home" &&
            XGetWindowAttributes(x_, children[i], &attributes) && attributes.map_state == IsViewable)
            found.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height});
        if (name) XFree(name);
    }
    if (children) XFree(children);
    XSync(x_, False);
    XSetErrorHandler(previous);
    return found;
}

bool XScreen::AnyHomeWindow() { return !HomeWindows().empty(); }

bool XScreen::FindWindow() {
    if (window_) return true;
    const std::vector<HomeWindow> found = HomeWindows();
    if (found.empty()) return false;
    window_ = found.front().window;
    left_ = found.front().left;
    top_ = found.front().top;
    width_ = found.front().width;
    height_ = found.front().height;
    return true;
}

void XScreen::ReadPosition() {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x_, window_, &attributes)) {
        left_ = attributes.x;
        top_ = attributes.y;
    }
}

Image XScreen::Screen(int x, int y, int w, int h) {
    XSync(x_, False);
    Image shot;
    shot.image.reset(
        XGetImage(x_, DefaultRootWindow(x_), left_ + x, top_ + y, unsigned(w), unsigned(h), AllPlanes, ZPixmap));
    shot.width = w;
    shot.height = h;
    return shot;
}

Image XScreen::WholeScreen() {
    XSync(x_, False);
    const int screen = DefaultScreen(x_);
    Image shot;
    shot.width = DisplayWidth(x_, screen);
    shot.height = DisplayHeight(x_, screen);
    shot.image.reset(
        XGetImage(x_, DefaultRootWindow(x_), 0, 0, unsigned(shot.width), unsigned(shot.height), AllPlanes, ZPixmap));
    return shot;
}

std::pair<int, int> XScreen::DisplayInk() {
    const Image display = Screen(kDisplayLeft, kDisplayTop, kDisplayWidth, kDisplayHeight);
    int top = -1, bottom = -1, left = kDisplayWidth, right = -1;
    for (int y = 0; y < kDisplayHeight; ++y)
        for (int x = 0; x < kDisplayWidth; ++x)
            if (display.Pixel(x, y) == kWhite) {
                if (top < 0) top = y;
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return top < 0 ? std::pair{0, 0} : std::pair{right - left + 1, bottom - top + 1};
}

int XScreen::Xdotool(const std::vector<std::string>& args) {
    return RunProgram("xdotool", args, {.env = {{"DISPLAY", display_}}}).exitCode;
}

int XScreen::ClickAt(int x, int y) {
    return Xdotool({"mousemove", std::to_string(left_ + x), std::to_string(top_ + y), "click", "1"});
}

}  // namespace prelume::test
