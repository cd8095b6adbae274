// The Windows terminal, prelume.exe, under Wine on its own X server (Xvfb),
// asking a real Linux `prelume-server` on loopback, driven with xdotool as a
// person would: the colour key over a coloured root, a query, the idle
// prompt coming back, a press passing through a see-through pixel, the drag
// and the close button. A Linux program, run by the Windows build's CTest,
// which names the program in PRELUME_WINDOWS_TERMINAL; each case saves what
// the screen showed as a PPM file under PRELUME_SHOTS_DIR (default: the
// folder the test runs in).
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
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <X11/Xlib.h>

using namespace std::chrono_literals;
using prelume::test::ChildOptions;
using prelume::test::ChildProcess;
using prelume::test::Image;
using prelume::test::RunProgram;
using prelume::test::ServerProcess;
using prelume::test::WaitFor;
using prelume::test::Xvfb;

namespace {

constexpr unsigned long kRootColour = 0xff00ff;  // magenta: nothing of the terminal has it
constexpr unsigned long kKeyColour = 0x008080;
constexpr unsigned long kDisplayBlue = 0x0080c0;
constexpr unsigned long kMaroon = 0x800000;
constexpr int kWidth = 377, kHeight = 442;
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

std::string Environment(const char* name, const std::string& otherwise = {}) {
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

const std::string kTerminalPath = Environment("PRELUME_WINDOWS_TERMINAL");
const std::string kShotsDir = Environment("PRELUME_SHOTS_DIR", ".");

// One X server and one Wine prefix for all cases: making a prefix takes
// Wine 10 to 30 seconds.
class WineDesktop {
public:
    WineDesktop() {
        dir = std::filesystem::temp_directory_path() / ("prelume-wine-e2e-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        xvfb = std::make_unique<Xvfb>(kScreenWidth, kScreenHeight);
        display = xvfb->DisplayName();
        if (display.empty()) return;
        env = {{"DISPLAY", display},
               {"WINEPREFIX", (dir / "wine").string()},
               {"WINEDEBUG", "-all"},
               // No offer to install Mono or Gecko: nothing here needs them.
               {"WINEDLLOVERRIDES", "mscoree,mshtml="},
               // Wine's locale follows the C locale: English, '.' as the decimal separator.
               {"LC_ALL", "C"}};
        booted = RunProgram("wineboot", {"-i"}, {.env = env}, 180s).exitCode == 0;
    }
    ~WineDesktop() {
        RunProgram("wineserver", {"-k"}, {.env = env}, 30s);
        xvfb.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
    std::unique_ptr<Xvfb> xvfb;
    std::string display;
    std::map<std::string, std::string> env;
    bool booted = false;
};

class WineTerminal : public ::testing::Test, protected prelume::test::XScreen {
protected:
    static void SetUpTestSuite() { desktop_ = new WineDesktop(); }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(kTerminalPath.empty()) << "PRELUME_WINDOWS_TERMINAL names no prelume.exe";
        ASSERT_TRUE(std::filesystem::exists(kTerminalPath)) << kTerminalPath;
        ASSERT_TRUE(desktop_->booted) << "Xvfb or wineboot did not start";
        ASSERT_TRUE(OpenDisplay(desktop_->display, kRootColour));
    }

    void TearDown() override {
        terminal_.reset();
        server_.reset();
        if (!x_) return;
        if (below_) XDestroyWindow(x_, below_);
        // Let the next case start from a screen without the last one's windows.
        WaitFor([&] { return !AnyHomeWindow(); }, 5s);
        CloseDisplay();
    }

    void StartServer() {
        server_ = std::make_unique<ServerProcess>((desktop_->dir / ("catalogue-" + Name() + ".db")).string(),
                                                  std::vector<std::string>{"--decimal-separator", ".", "--quiet"});
        port_ = std::to_string(server_->Port());
    }

    // The pixel density Wine gives its programs (the registry's LogPixels),
    // read by each program as it starts.
    bool SetWineDpi(int dpi) {
        return RunProgram("wine",
                          {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                           std::to_string(dpi), "/f"},
                          {.env = desktop_->env}, 60s)
                   .exitCode == 0;
    }

    void StartTerminal() {
        terminal_ = std::make_unique<ChildProcess>("wine", std::vector<std::string>{kTerminalPath},
                                                   ChildOptions{.env = desktop_->env});
        ASSERT_TRUE(WaitFor([&] { return FindWindow(); }, 60s)) << "no \"Home\" window appeared";
        // Painted: the display's blue and the code field's maroon are on the screen.
        ASSERT_TRUE(WaitFor([&] { return Screen(188, 150, 1, 1).Pixel(0, 0) == kDisplayBlue; }, 10s));
        ASSERT_TRUE(WaitFor([&] { return Screen(122, 352, 1, 1).Pixel(0, 0) == kMaroon; }, 10s));
    }

    // The case's name as a file name (a parameterised case's holds a slash).
    static std::string Name() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    void SaveShot(const std::string& what) {
        WholeScreen().Save(std::filesystem::path(kShotsDir) / (Name() + "-" + what + ".ppm"));
    }

    static inline WineDesktop* desktop_ = nullptr;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<ChildProcess> terminal_;
    std::string port_;
    ::Window below_ = 0;
};

// Centred on the screen, its outline the pictured terminal's: the key colour
// never shows, the magenta root shows through the surround, column 0, row
// 441, the frame around the display, the lens centres and the speaker holes.
TEST_F(WineTerminal, IdleWindowShowsTheRootThroughItsKeyColour) {
    StartTerminal();
    SaveShot("idle");
    EXPECT_EQ(width_, kWidth);
    EXPECT_EQ(height_, kHeight);
    EXPECT_EQ(left_, (kScreenWidth - kWidth) / 2);
    EXPECT_EQ(top_, (kScreenHeight - kHeight) / 2);
    const Image whole = Screen(0, 0, kWidth, kHeight);
    int rootPixels = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_NE(whole.Pixel(x, y), kKeyColour) << "key colour shown at " << x << "," << y;
            rootPixels += whole.Pixel(x, y) == kRootColour;
        }
    EXPECT_GT(rootPixels, kWidth + kHeight);
    for (auto [x, y] : {std::pair{0, 0}, {0, 200}, {200, 441}, {24, 200}, {154, 27}, {189, 27}, {223, 27}, {57, 401}})
        EXPECT_EQ(whole.Pixel(x, y), kRootColour) << "at " << x << "," << y;
    // The housing, the plate behind the fields and the display are drawn.
    for (auto [x, y] : {std::pair{20, 300}, {330, 380}, {188, 150}, {124, 362}})
        EXPECT_NE(whole.Pixel(x, y), kRootColour) << "at " << x << "," << y;
    EXPECT_EQ(whole.Pixel(188, 150), kDisplayBlue);
    EXPECT_EQ(whole.Pixel(124, 362), 0xc0c0c0u);  // Shape2, silver
    // Idle: the prompt, one line of text.
    EXPECT_GT(DisplayInkHeight(), 0);
    EXPECT_LE(DisplayInkHeight(), 22);
}

// From the keyboard alone, as at a kiosk: the focus starts in edtIP, Tab
// enters edtPorta and selects its text so that the server's port replaces
// "8080", Tab again, the demo product's code and Enter. The price shows,
// then the idle prompt comes back one full interval after the query.
TEST_F(WineTerminal, QueriesTheServerAndTheIdlePromptComesBack) {
    StartServer();
    StartTerminal();
    const int idleWidth = DisplayInk().first;
    ASSERT_EQ(Xdotool({"key", "Tab"}), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "30", port_}), 0);
    ASSERT_EQ(Xdotool({"key", "Tab"}), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "30", "7899567248924"}), 0);
    SaveShot("typed");
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);
    // The product text: description, an empty line and two prices, four
    // lines of 22 px (the not-found and error messages take one or two).
    ASSERT_TRUE(WaitFor([&] { return DisplayInkHeight() > 3 * 22; }, 20s))
        << "display ink height " << DisplayInkHeight();
    const auto shown = std::chrono::steady_clock::now();
    SaveShot("price");
    ASSERT_TRUE(WaitFor([&] { return DisplayInkHeight() > 0 && DisplayInkHeight() <= 22; }, 15s));
    const auto back = std::chrono::steady_clock::now();
    SaveShot("idle-again");
    EXPECT_EQ(DisplayInk().first, idleWidth);
    // The tick is due 4000 ms after the query returned, and the price was
    // seen after that: the answer stayed up for most of the interval.
    EXPECT_GE(back - shown, 2500ms);
}

// The progress text is painted at once, while the query still blocks the
// window waiting for a slow server; then the answer.
TEST_F(WineTerminal, ProgressTextIsOnTheScreenWhileTheServerIsSlow) {
    prelume::test::HttpTestServer slow([](const prelume::test::ReceivedRequest&) {
        auto reply = prelume::test::Page("<b>Descricao:</b> CAFE<br>\r\n<b>Preco1:</b> 9.90<br>\r\n");
        reply.delayBeforeHead = 2000ms;
        return reply;
    });
    StartTerminal();
    const int idleWidth = DisplayInk().first;  // "Informe um produto...": 21 characters
    ASSERT_EQ(ClickAt(188, 315), 0);           // edtPorta
    ASSERT_EQ(Xdotool({"key", "ctrl+a"}), 0);
    ASSERT_EQ(Xdotool({"type", "--delay", "30", slow.PortText()}), 0);
    ASSERT_EQ(ClickAt(188, 342), 0);  // edtCodigo
    ASSERT_EQ(Xdotool({"type", "--delay", "30", "42"}), 0);
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(slow.WaitForRequests(1, 10s));
    SaveShot("progress");
    // "Consultando...": one line of 14 characters, narrower than the prompt.
    const auto [width, height] = DisplayInk();
    EXPECT_GT(height, 0);
    EXPECT_LE(height, 22);
    EXPECT_LT(width, idleWidth - 5 * 11);
    // Then the answer: four lines.
    EXPECT_TRUE(WaitFor([&] { return DisplayInkHeight() > 3 * 22; }, 15s));
    SaveShot("answer");
}

// A press on a see-through pixel reaches the window below; a press on a
// drawn one does not.
TEST_F(WineTerminal, APressOnAKeyedPixelReachesTheWindowBelow) {
    below_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, kScreenWidth, kScreenHeight, 0, 0, 0x00ff00);
    XSelectInput(x_, below_, ButtonPressMask);
    XMapWindow(x_, below_);
    XSync(x_, False);
    StartTerminal();
    auto pressesBelow = [&] {
        int presses = 0;
        XSync(x_, False);
        XEvent event;
        while (XCheckWindowEvent(x_, below_, ButtonPressMask, &event)) ++presses;
        return presses;
    };
    pressesBelow();
    // The display: drawn, and a press there does nothing.
    ASSERT_EQ(ClickAt(188, 150), 0);
    EXPECT_FALSE(WaitFor([&] { return pressesBelow() > 0; }, 1s));
    // The frame around the display and a lens centre are see-through.
    for (auto [x, y] : {std::pair{24, 200}, {189, 27}}) {
        ASSERT_EQ(Screen(x, y, 1, 1).Pixel(0, 0), 0x00ff00u) << "at " << x << "," << y;
        ASSERT_EQ(ClickAt(x, y), 0);
        EXPECT_TRUE(WaitFor([&] { return pressesBelow() > 0; }, 5s)) << "at " << x << "," << y;
    }
    SaveShot("over-a-window");
}

// A press on the background picture or the logo moves the window with the
// mouse; presses on the display and on the plate behind the fields do not.
TEST_F(WineTerminal, DraggingThePicturesMovesTheWindow) {
    StartTerminal();
    const int oldLeft = left_, oldTop = top_;
    for (auto [x, y] : {std::pair{188, 150}, {124, 362}}) {
        ASSERT_EQ(Xdotool({"mousemove", std::to_string(left_ + x), std::to_string(top_ + y), "mousedown", "1",
                           "mousemove", std::to_string(left_ + x + 30), std::to_string(top_ + y + 30), "mouseup", "1"}),
                  0);
        std::this_thread::sleep_for(300ms);
        ReadPosition();
        EXPECT_EQ(left_, oldLeft) << "a press at " << x << "," << y << " moved the window";
        EXPECT_EQ(top_, oldTop);
    }
    auto drag = [&](int x, int y, int dx, int dy) {
        const int fromX = left_ + x, fromY = top_ + y;
        return Xdotool({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1", "sleep", "0.2",
                        "mousemove", std::to_string(fromX + dx / 2), std::to_string(fromY + dy / 2), "sleep", "0.2",
                        "mousemove", std::to_string(fromX + dx), std::to_string(fromY + dy), "sleep", "0.2", "mouseup",
                        "1"});
    };
    ASSERT_EQ(drag(20, 300, 40, 25), 0);  // the housing
    EXPECT_TRUE(WaitFor(
        [&] {
            ReadPosition();
            return left_ == oldLeft + 40 && top_ == oldTop + 25;
        },
        5s))
        << "window at " << left_ << "," << top_ << ", was at " << oldLeft << "," << oldTop;
    ASSERT_EQ(drag(80, 20, -60, 30), 0);  // the logo
    EXPECT_TRUE(WaitFor(
        [&] {
            ReadPosition();
            return left_ == oldLeft - 20 && top_ == oldTop + 55;
        },
        5s))
        << "window at " << left_ << "," << top_;
    SaveShot("moved");
}

// Above 96 DPI the whole window scales uniformly, as on Linux: 566 x 663 at
// 144 DPI, centred, the colour key exact at the device resolution. Below 96
// nothing scales.
class ScaledWineTerminal : public WineTerminal, public ::testing::WithParamInterface<std::tuple<int, int, int>> {
protected:
    void TearDown() override {
        WineTerminal::TearDown();
        SetWineDpi(96);
    }
};

TEST_P(ScaledWineTerminal, ScalesTheWholeWindowAndKeepsTheColourKeyExact) {
    const auto [dpi, width, height] = GetParam();
    ASSERT_TRUE(SetWineDpi(dpi));
    terminal_ = std::make_unique<ChildProcess>("wine", std::vector<std::string>{kTerminalPath},
                                               ChildOptions{.env = desktop_->env});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(); }, 60s)) << "no \"Home\" window appeared";
    EXPECT_EQ(width_, width);
    EXPECT_EQ(height_, height);
    EXPECT_EQ(left_, (kScreenWidth - width) / 2);
    EXPECT_EQ(top_, (kScreenHeight - height) / 2);
    ASSERT_TRUE(WaitFor([&] { return Screen(width / 2, height / 3, 1, 1).Pixel(0, 0) == kDisplayBlue; }, 10s));
    ASSERT_TRUE(WaitFor(
        [&] { return Screen(122 * width / kWidth, 352 * height / kHeight, 1, 1).Pixel(0, 0) == kMaroon; }, 10s));
    SaveShot("dpi" + std::to_string(dpi));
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
    // The frame around the display, scaled with the rest.
    EXPECT_EQ(whole.Pixel(24 * width / kWidth, 200 * height / kHeight), kRootColour);
}

INSTANTIATE_TEST_SUITE_P(Dpi, ScaledWineTerminal,
                         ::testing::Values(std::make_tuple(144, 566, 663), std::make_tuple(120, 471, 553),
                                           std::make_tuple(72, 377, 442)),
                         [](const auto& info) { return "dpi" + std::to_string(std::get<0>(info.param)); });

// A click on the close button ends the program with exit code 0.
TEST_F(WineTerminal, TheCloseButtonEndsTheProgram) {
    StartTerminal();
    ASSERT_EQ(ClickAt(325, 408), 0);
    const auto status = terminal_->WaitForExit(15s);
    ASSERT_TRUE(status.has_value()) << "the terminal did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(WaitFor([&] { return !AnyHomeWindow(); }, 5s));
}

// A close request from the window system (a taskbar's or a window
// manager's close: WM_DELETE_WINDOW, which Wine turns into WM_CLOSE) ends the
// program as the close button does.
TEST_F(WineTerminal, ACloseRequestEndsTheProgram) {
    StartTerminal();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window_, False, NoEventMask, &event);
    XSync(x_, False);
    const auto status = terminal_->WaitForExit(15s);
    ASSERT_TRUE(status.has_value()) << "the terminal did not end";
    EXPECT_EQ(*status, 0);
}

}  // namespace
