// The real `prelume` binary on its own X server (Xvfb), asking a real
// `prelume-server` on loopback, driven with xdotool as a person would.
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/server_process.h"
#include "tests/support/wait_for.h"
#include "tests/support/x_screen.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

using namespace std::chrono_literals;
using prelume::test::ChildOptions;
using prelume::test::ChildProcess;
using prelume::test::Image;
using prelume::test::ServerProcess;
using prelume::test::WaitFor;
using prelume::test::Xvfb;

namespace {

constexpr unsigned long kRootColour = 0xff00ff;  // magenta: nothing of the terminal has it
constexpr unsigned long kKeyColour = 0x008080;
constexpr unsigned long kDisplayBlue = 0x0080c0;
constexpr int kWidth = 377, kHeight = 442;

class TerminalEndToEnd : public ::testing::Test, protected prelume::test::XScreen {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("prelume-e2e-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);

        xvfb_ = std::make_unique<Xvfb>(1024, 768);
        ASSERT_FALSE(xvfb_->DisplayName().empty()) << "Xvfb did not start";
        ASSERT_TRUE(OpenDisplay(xvfb_->DisplayName(), kRootColour));

        server_ = std::make_unique<ServerProcess>((dir_ / "catalogue.db").string(),
                                                  std::vector<std::string>{"--decimal-separator", ".", "--quiet"});
        port_ = std::to_string(server_->Port());
    }

    void TearDown() override {
        terminal_.reset();
        server_.reset();
        CloseDisplay();
        xvfb_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The screen's pixel density as Qt reads it on X11, before the terminal starts.
    void SetScreenDpi(int dpi) {
        const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "RESOURCE_MANAGER", False), XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                        int(resources.size()));
        XSync(x_, False);
    }

    // Starts the terminal under the C locale, whose decimal separator is '.'.
    // Under AddressSanitizer its memory errors still end it, but its leaks
    // are not looked for at exit: now and then on a loaded machine the leak
    // check reported 152 bytes that QtCore allocates next to QThread's
    // set-up (a thread's data, still held by one of Qt's own threads), and
    // ended the terminal with 134. The window's own code is checked for
    // leaks by the in-process window tests.
    void StartTerminal(const std::string& workingDirectory = {}) {
        const char* inherited = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            (inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : "") + "detect_leaks=0";
        terminal_ = std::make_unique<ChildProcess>(PRELUME_TERMINAL_PATH, std::vector<std::string>{},
                                                   ChildOptions{.env = {{"DISPLAY", display_},
                                                                        {"LC_ALL", "C"},
                                                                        {"QT_QPA_PLATFORM", "xcb"},
                                                                        {"ASAN_OPTIONS", asanOptions}},
                                                                .workingDirectory = workingDirectory});
        ASSERT_TRUE(WaitFor([&] { return FindWindow(); }, 15s)) << "no \"Home\" window appeared; the terminal wrote:\n"
                                                                << terminal_->ErrorText();
    }

    // Whether the terminal's process has a file mapped whose path contains `name`.
    bool TerminalMaps(const std::string& name) {
        std::ifstream maps("/proc/" + std::to_string(terminal_->Pid()) + "/maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.find(name) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path dir_;
    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<ChildProcess> terminal_;
    std::string port_;
};

TEST_F(TerminalEndToEnd, ShapedWindowQueriesTheServerAndClosesWithExitCodeZero) {
    StartTerminal();
    EXPECT_EQ(width_, kWidth);
    EXPECT_EQ(height_, kHeight);
    EXPECT_EQ(left_, (1024 - kWidth) / 2);
    EXPECT_EQ(top_, (768 - kHeight) / 2);

    // Shaped: the window's bounding shape leaves out column 0 and the
    // key-coloured parts, and the root window shows through there.
    ASSERT_TRUE(WaitFor([&] { return Screen(188, 150, 1, 1).Pixel(0, 0) == kDisplayBlue; }, 5s));
    int shapeCount = 0, ordering = 0;
    XRectangle* shape = XShapeGetRectangles(x_, window_, ShapeBounding, &shapeCount, &ordering);
    auto inShape = [&](int x, int y) {
        for (int i = 0; i < shapeCount; ++i)
            if (x >= shape[i].x && x < shape[i].x + shape[i].width && y >= shape[i].y &&
                y < shape[i].y + shape[i].height)
                return true;
        return false;
    };
    EXPECT_GT(shapeCount, 1);
    EXPECT_FALSE(inShape(0, 0));
    EXPECT_FALSE(inShape(0, 441));
    EXPECT_TRUE(inShape(188, 150));
    if (shape) XFree(shape);
    const Image whole = Screen(0, 0, kWidth, kHeight);
    int rootPixels = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_NE(whole.Pixel(x, y), kKeyColour) << "key colour shown at " << x << "," << y;
            rootPixels += whole.Pixel(x, y) == kRootColour;
        }
    EXPECT_EQ(whole.Pixel(0, 0), kRootColour);
    EXPECT_EQ(whole.Pixel(200, 441), kRootColour);
    EXPECT_GT(rootPixels, kWidth + kHeight);  // also the frame around the display

    // Idle: one line of text.
    EXPECT_GT(DisplayInkHeight(), 0);
    EXPECT_LE(DisplayInkHeight(), 22);
    // The query's libraries are not loaded before the first query.
    ASSERT_TRUE(TerminalMaps("libQt6Widgets"));
    EXPECT_FALSE(TerminalMaps("libprelume-lookup"));
    EXPECT_FALSE(TerminalMaps("libcurl"));

    // From the keyboard alone, as at a kiosk: the focus starts in edtIP, Tab
    // enters edtPorta and selects its text, so the server's port replaces
    // "8080"; Tab again, the demo product's code into edtCodigo, and Enter.
    ASSERT_EQ(Xdotool({"key", "Tab"}), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "15", port_}), 0);
    ASSERT_EQ(Xdotool({"key", "Tab"}), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "15", "7899567248924"}), 0);
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);

    // The product text: description, an empty line and two prices, four
    // lines of 22 px (the not-found and error messages take one or two).
    EXPECT_TRUE(WaitFor([&] { return DisplayInkHeight() > 3 * 22; }, 10s))
        << "display ink height " << DisplayInkHeight();
    EXPECT_TRUE(TerminalMaps("libprelume-lookup"));
    EXPECT_TRUE(TerminalMaps("libcurl"));
    // 4000 ms later the idle prompt is back.
    EXPECT_TRUE(WaitFor([&] { return DisplayInkHeight() > 0 && DisplayInkHeight() <= 22; }, 10s));

    // Dragging the background picture moves the window (there is no window
    // manager here, so the window follows the mouse itself).
    const int oldLeft = left_, oldTop = top_;
    ASSERT_EQ(Xdotool({"mousemove", std::to_string(left_ + 20), std::to_string(top_ + 300), "mousedown", "1",
                       "mousemove", std::to_string(left_ + 60), std::to_string(top_ + 325), "mouseup", "1"}),
              0);
    EXPECT_TRUE(WaitFor(
        [&] {
            XWindowAttributes attributes;
            XGetWindowAttributes(x_, window_, &attributes);
            left_ = attributes.x;
            top_ = attributes.y;
            return left_ == oldLeft + 40 && top_ == oldTop + 25;
        },
        5s))
        << "window at " << left_ << "," << top_;

    // A click on the close button ends the program with exit code 0.
    ASSERT_EQ(ClickAt(325, 408), 0);
    const auto status = terminal_->WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "the terminal did not end";
    EXPECT_EQ(*status, 0) << "what the terminal wrote:\n" << terminal_->ErrorText();
}

// The terminal looks for its libraries where it is installed and in the
// system's folders, never in the folder it is started from: files there named
// like its libraries are not opened (one that is no library would stop it at
// once, one that is would run in it).
TEST_F(TerminalEndToEnd, StartsFromAFolderHoldingFilesNamedLikeItsLibraries) {
    for (const char* name : {"libQt6Widgets.so.6", "libQt6Core.so.6", "libX11.so.6", "libstdc++.so.6", "libc.so.6"})
        std::ofstream(dir_ / name) << "not a library\n";
    StartTerminal(dir_.string());
    EXPECT_TRUE(WaitFor([&] { return Screen(188, 150, 1, 1).Pixel(0, 0) == kDisplayBlue; }, 5s));
}

// The progress text is drawn at once, while the query still blocks the
// window waiting for a slow server.
TEST_F(TerminalEndToEnd, ProgressTextIsOnTheScreenWhileTheServerIsSlow) {
    prelume::test::HttpTestServer slow([](const prelume::test::ReceivedRequest&) {
        auto reply = prelume::test::Page("<b>Descricao:</b> CAFE<br>\r\n<b>Preco1:</b> 9.90<br>\r\n");
        reply.delayBeforeHead = 1500ms;
        return reply;
    });
    StartTerminal();
    ASSERT_TRUE(WaitFor([&] { return DisplayInkHeight() > 0; }, 5s));
    const int idleWidth = DisplayInk().first;  // "Informe um produto...": 21 characters
    ASSERT_EQ(ClickAt(188, 315), 0);
    ASSERT_EQ(Xdotool({"key", "ctrl+a"}), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "15", slow.PortText()}), 0);
    ASSERT_EQ(ClickAt(188, 342), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "15", "42"}), 0);
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(slow.WaitForRequests(1, 5s));
    // "Consultando...": one line of 14 characters, narrower than the prompt.
    const auto [width, height] = DisplayInk();
    EXPECT_GT(height, 0);
    EXPECT_LE(height, 22);
    EXPECT_LT(width, idleWidth - 5 * 11);
    // Then the answer: four lines.
    EXPECT_TRUE(WaitFor([&] { return DisplayInkHeight() > 3 * 22; }, 10s));
}

// Above 96 DPI the whole window scales uniformly; the colour key stays
// exact at the device resolution (no key-coloured fringe anywhere). Below 96
// nothing scales.
class ScaledTerminal : public TerminalEndToEnd, public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

TEST_P(ScaledTerminal, KeepsTheColourKeyExact) {
    const auto [dpi, width, height] = GetParam();
    SetScreenDpi(dpi);
    StartTerminal();
    EXPECT_EQ(width_, width);
    EXPECT_EQ(height_, height);
    ASSERT_TRUE(WaitFor([&] { return Screen(width / 2, height / 3, 1, 1).Pixel(0, 0) == kDisplayBlue; }, 5s));
    const Image whole = Screen(0, 0, width_, height_);
    int rootPixels = 0;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            ASSERT_NE(whole.Pixel(x, y), kKeyColour) << "key colour shown at " << x << "," << y;
            rootPixels += whole.Pixel(x, y) == kRootColour;
        }
    EXPECT_EQ(whole.Pixel(0, 0), kRootColour);
    EXPECT_EQ(whole.Pixel(width_ / 2, height_ - 1), kRootColour);
    EXPECT_GT(rootPixels, width_ + height_);
}

INSTANTIATE_TEST_SUITE_P(Dpi, ScaledTerminal,
                         ::testing::Values(std::make_tuple(144, 566, 663), std::make_tuple(120, 471, 553),
                                           std::make_tuple(72, 377, 442)),
                         [](const auto& info) { return "dpi" + std::to_string(std::get<0>(info.param)); });

}  // namespace
