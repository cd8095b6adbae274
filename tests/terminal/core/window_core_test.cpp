// The behaviour and layout that the Qt and the Win32 windows share: the
// timer's switching rule, the handlers' display cycle, the scaling and
// placement arithmetic, the topmost drawn control under a press and the
// pictures' rules.
#include "terminal/core/display_cycle.h"
#include "terminal/core/picture_rules.h"
#include "terminal/core/pointer_target.h"
#include "terminal/core/switched_timer.h"
#include "terminal/core/window_layout.h"
#include "terminal/core/window_scaling.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace prelume::window;

// A timer that records what the mechanism below it was asked to do.
class RecordingTimer : public SwitchedTimer {
public:
    std::vector<std::string> calls;
    bool refuse = false;

protected:
    bool StartTicking() override {
        calls.push_back("start");
        return !refuse;
    }
    void StopTicking() override { calls.push_back("stop"); }
};

TEST(SwitchedTimer, StartsAndStopsOnlyOnAChangeOfState) {
    RecordingTimer timer;
    EXPECT_FALSE(timer.Enabled());
    timer.SetEnabled(false);
    EXPECT_TRUE(timer.calls.empty());
    timer.SetEnabled(true);
    timer.SetEnabled(true);  // a second start does not restart a running timer
    EXPECT_TRUE(timer.Enabled());
    timer.SetEnabled(false);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start", "stop"}));
}

TEST(SwitchedTimer, ARefusedStartLeavesItOffAndTheNextStartTriesAgain) {
    RecordingTimer timer;
    timer.refuse = true;
    timer.SetEnabled(true);
    EXPECT_FALSE(timer.Enabled());
    timer.refuse = false;
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start", "start"}));
}

TEST(DisplayCycle, EnterStopsTheTimerRunsTheQueryAndStartsTheTimerAfterIt) {
    RecordingTimer timer;
    timer.SetEnabled(true);  // running since start-up
    timer.calls.clear();
    bool timerOffDuringQuery = false;
    EXPECT_TRUE(CodeFieldKeyPress(kEnterCharacter, timer, [&] {
        timerOffDuringQuery = !timer.Enabled();
        timer.calls.push_back("query");
    }));
    EXPECT_TRUE(timerOffDuringQuery);
    EXPECT_TRUE(timer.Enabled());
    // Stopped first, so the start schedules a full interval after the query.
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"stop", "query", "start"}));
}

TEST(DisplayCycle, OtherCharactersAreOrdinaryEditing) {
    for (char16_t key : {u'7', u'\n', u'\t', u' ', char16_t(0x2028), char16_t(13 + 0x100)}) {
        RecordingTimer timer;
        timer.SetEnabled(true);
        timer.calls.clear();
        int queries = 0;
        EXPECT_FALSE(CodeFieldKeyPress(key, timer, [&] { ++queries; })) << int(key);
        EXPECT_EQ(queries, 0);
        EXPECT_TRUE(timer.calls.empty());
        EXPECT_TRUE(timer.Enabled());
    }
}

TEST(DisplayCycle, AQueryThatThrowsLeavesTheTimerOff) {
    RecordingTimer timer;
    timer.SetEnabled(true);
    EXPECT_THROW(CodeFieldKeyPress(kEnterCharacter, timer, [] { throw std::runtime_error("refused"); }),
                 std::runtime_error);
    EXPECT_FALSE(timer.Enabled());
}

TEST(DisplayCycle, TheTickWritesTheIdlePromptAndStopsTheTimer) {
    RecordingTimer timer;
    timer.SetEnabled(true);
    std::string shown = "R$ 12.90";
    TimerTick(timer, [&](std::string_view text) {
        shown = text;
        timer.calls.push_back("text");
    });
    EXPECT_EQ(shown, "Informe um produto...");
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.calls, (std::vector<std::string>{"start", "text", "stop"}));
}

struct ScaleCase {
    int dpi;
    Box box;
    Box scaled;
};

class Scaling : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scaling, ScalesTheEdgesAndRoundsToTheNearestPixel) {
    EXPECT_EQ(ScaleBox(GetParam().box, GetParam().dpi), GetParam().scaled);
}

INSTANTIATE_TEST_SUITE_P(Boxes, Scaling,
                         ::testing::Values(
                             // The whole window: 566 x 663 at 144 DPI.
                             ScaleCase{144, {0, 0, 377, 442}, {0, 0, 566, 663}},
                             ScaleCase{120, {0, 0, 377, 442}, {0, 0, 471, 553}},
                             // Odd edges: 309 * 1.5 = 463.5 rounds up, the right edge 341 * 1.5 = 511.5 too.
                             ScaleCase{144, {309, 392, 32, 32}, {464, 588, 48, 48}},
                             // The size follows from the rounded edges, not from the scaled size.
                             ScaleCase{120, {45, 8, 69, 33}, {56, 10, 87, 41}},
                             // Nothing is scaled at or below 96 DPI.
                             ScaleCase{96, {36, 62, 308, 190}, {36, 62, 308, 190}},
                             ScaleCase{72, {36, 62, 308, 190}, {36, 62, 308, 190}}));

TEST(Scaling, FontHeightsFollowTheLinuxWindow) {
    // The display's character height: 24 px at 120 DPI, 29 px at 144 DPI.
    EXPECT_EQ(ScaleLength(kDisplayFont.pixelHeight, 120), 24);
    EXPECT_EQ(ScaleLength(kDisplayFont.pixelHeight, 144), 29);
    EXPECT_EQ(ScaleLength(kShapePen, 144), 2);
    EXPECT_EQ(ScaleLength(-3, 144), -5);  // halves away from zero on both sides
}

struct CentreCase {
    Area area;
    int width, height;
    Point at;
};

class Centring : public ::testing::TestWithParam<CentreCase> {};

TEST_P(Centring, CentresInTheWorkAreaNeverLeftOfOrAboveIt) {
    const CentreCase& c = GetParam();
    EXPECT_EQ(CentreInArea(c.area, c.width, c.height), c.at);
}

INSTANTIATE_TEST_SUITE_P(Areas, Centring,
                         ::testing::Values(CentreCase{{0, 0, 1024, 768}, 377, 442, {323, 163}},
                                           // A task bar at the top and a second screen to the left.
                                           CentreCase{{-1280, 30, 1280, 994}, 377, 442, {-829, 306}},
                                           // Smaller than the window: truncation toward zero, then clamped.
                                           CentreCase{{10, 20, 300, 400}, 377, 442, {10, 20}},
                                           CentreCase{{0, 0, 1920, 1040}, 566, 663, {677, 188}}));

struct PressCase {
    int x, y, dpi;
    DrawnControl control;
};

class PressTarget : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressTarget, GoesToTheTopmostDrawnControlWhoseBoxHoldsThePoint) {
    const PressCase& c = GetParam();
    const int footerWidth = c.dpi > 96 ? 280 : 187;
    EXPECT_EQ(TopmostDrawnControl(c.x, c.y, c.dpi, footerWidth), c.control) << c.x << "," << c.y << " @" << c.dpi;
}

INSTANTIATE_TEST_SUITE_P(
    Points, PressTarget,
    ::testing::Values(PressCase{10, 400, 96, DrawnControl::kImage1}, PressCase{300, 30, 96, DrawnControl::kImage1},
                      // The logo's whole box, its empty columns included.
                      PressCase{45, 8, 96, DrawnControl::kImage2}, PressCase{113, 40, 96, DrawnControl::kImage2},
                      PressCase{114, 40, 96, DrawnControl::kImage1},
                      PressCase{309, 392, 96, DrawnControl::kCloseButton},
                      PressCase{340, 423, 96, DrawnControl::kCloseButton},
                      // The footer lies above the close button where they meet (row 423).
                      PressCase{277, 423, 96, DrawnControl::kFooter}, PressCase{278, 423, 96, DrawnControl::kImage1},
                      PressCase{120, 269, 96, DrawnControl::kShape2}, PressCase{256, 366, 96, DrawnControl::kShape2},
                      PressCase{257, 366, 96, DrawnControl::kImage1}, PressCase{377, 10, 96, DrawnControl::kNone},
                      // At 144 DPI the boxes scale: (309, 392) lands at (464, 588).
                      PressCase{463, 600, 144, DrawnControl::kImage1},
                      PressCase{464, 600, 144, DrawnControl::kCloseButton},
                      PressCase{100, 50, 144, DrawnControl::kImage2}));

TEST(PressTarget, OnlyThePicturesMoveTheWindow) {
    EXPECT_TRUE(PressMovesWindow(DrawnControl::kImage1));
    EXPECT_TRUE(PressMovesWindow(DrawnControl::kImage2));
    for (DrawnControl other :
         {DrawnControl::kNone, DrawnControl::kShape2, DrawnControl::kCloseButton, DrawnControl::kFooter})
        EXPECT_FALSE(PressMovesWindow(other));
}

TEST(Pictures, TheBackgroundAndTheLogoLandWhereTheLayoutSays) {
    EXPECT_EQ(PlacePicture(440, 440, kImage1Box.width, kImage1Box.height, kBackgroundPlacement),
              (Box{-31, 1, 440, 440}));
    EXPECT_EQ(PlacePicture(1598, 847, kImage2Box.width, kImage2Box.height, kLogoPlacement), (Box{3, 0, 62, 33}));
    // Taller than wide, proportional: fitted by height first.
    EXPECT_EQ(PlacePicture(100, 400, 50, 50, {.proportional = true}), (Box{0, 0, 12, 50}));
    // Stretch without proportion takes the box.
    EXPECT_EQ(PlacePicture(10, 10, 40, 20, {.center = true, .stretch = true}), (Box{0, 0, 40, 20}));
}

TEST(Pictures, TheBottomLeftColourIsSeeThroughAndTheRestOpaque) {
    // Rows top-down: the bottom-left pixel is black with some alpha.
    const Pixels picture{3, 2, {0x80000000u, 0x00112233u, 0xff000001u, 0x20000000u, 0x7f000000u, 0x00ffffffu}};
    const Pixels keyed = KeyOutBottomLeftColour(picture);
    EXPECT_EQ(keyed.argb, (std::vector<std::uint32_t>{0u, 0xff112233u, 0xff000001u, 0u, 0u, 0xffffffffu}));
}

TEST(Pictures, ResizingKeepsWholeRowsAndColumns) {
    Pixels picture{4, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(ResizeNearest(picture, 2, 1).argb, (std::vector<std::uint32_t>{6, 8}));
    EXPECT_EQ(ResizeNearest(picture, 8, 2).argb,
              (std::vector<std::uint32_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}));
}

TEST(Layout, NoControlColourIsTheKey) {
    for (Colour colour : {kSilver, kMaroon, kDisplayBlue, kBlack, kWhite, kHintGrey}) EXPECT_NE(colour, kKeyColour);
    // The fields on the silver plate: 8 px in on each side, 7 px below its top.
    EXPECT_EQ(kAddressFieldBox.x - kShape2Box.x, 8);
    EXPECT_EQ(kShape2Box.Right() - kAddressFieldBox.Right(), 8);
    EXPECT_EQ(kAddressFieldBox.y - kShape2Box.y, 7);
    EXPECT_EQ(kShape2Box.Bottom() - kCodeFieldBox.Bottom(), 13);
}

}  // namespace
