// The committed pictures: exact file layouts, transparent colours, and the
// see-through and solid places the window relies on.

#include "tests/artwork/bitmap_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace prelume::artwork::test {
namespace {

// The directory is compiled in by the build, so the tests do not depend on the working directory.
const std::filesystem::path kAssets = PRELUME_ASSETS_DIR;

// Read and parsed on the first call, then shared by the tests. If the file cannot be read or
// parsed, the exception fails the calling test and the next call tries again.
const Bitmap& Background() {
    static const Bitmap b = ParseBmp(ReadFile(kAssets / "background.bmp"));
    return b;
}
const Bitmap& Logo() {
    static const Bitmap b = ParseBmp(ReadFile(kAssets / "logo.bmp"));
    return b;
}
const Bitmap& CloseGlyph() {
    static const Bitmap b = ParseBmp(ReadFile(kAssets / "close.bmp"));
    return b;
}
const Icon& IconFile() {
    static const Icon i = ParseIcon(ReadFile(kAssets / "icon.ico"));
    return i;
}

// GoogleTest accepts only letters, digits and underscores in parameter names: "screen frame, left"
// becomes "screen_frame__left". Descriptions within one suite must still differ after this.
std::string TestName(const char* what) {
    std::string name;
    for (const char* c = what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Alpha is left out, so an opaque black pixel counts as well as a fully transparent one.
bool IsBlack(const Rgba& p) { return p.r == 0 && p.g == 0 && p.b == 0; }

// An exact match: a colour one step away from the key is not the key. Alpha is left out here too.
bool IsKey(const Rgba& p) { return p.r == 0 && p.g == 128 && p.b == 128; }

// ---- file layouts ----

struct BmpLayout {
    std::string file;
    int width;
    int height;
    int bitsPerPixel;
    // Size of the whole file, headers included.
    std::size_t bytes;
};

class BmpLayoutTest : public testing::TestWithParam<BmpLayout> {};

TEST_P(BmpLayoutTest, HeadersAndSizeAreExact) {
    const BmpLayout& want = GetParam();
    const Bytes bytes = ReadFile(kAssets / want.file);
    // Stops here on a wrong size, before the headers are parsed.
    ASSERT_EQ(bytes.size(), want.bytes);
    const Bitmap bmp = ParseBmp(bytes);
    EXPECT_EQ(bmp.magic, 0x4D42);  // "BM"
    EXPECT_EQ(bmp.declaredFileSize, want.bytes);
    EXPECT_EQ(bmp.pixelOffset, 14u + 40u);
    EXPECT_EQ(bmp.info.size, 40u);
    EXPECT_EQ(bmp.info.width, want.width);
    EXPECT_EQ(bmp.info.height, want.height);  // positive: bottom-up
    EXPECT_EQ(bmp.info.planes, 1);
    EXPECT_EQ(bmp.info.bitsPerPixel, want.bitsPerPixel);
    EXPECT_EQ(bmp.info.compression, 0u);  // BI_RGB
    EXPECT_EQ(bmp.info.imageSize, want.bytes - 54);
}

// The sizes follow from the layout: the background is 440 * 440 * 4 + 54 = 774454. A logo row has
// 1598 * 3 = 4794 bytes, padded to 4796, and 4796 * 847 + 54 = 4062266.
INSTANTIATE_TEST_SUITE_P(Pictures, BmpLayoutTest,
                         testing::Values(BmpLayout{"background.bmp", 440, 440, 32, 774454},
                                         BmpLayout{"logo.bmp", 1598, 847, 24, 4062266},
                                         BmpLayout{"close.bmp", 32, 32, 32, 4150}),
                         [](const testing::TestParamInfo<BmpLayout>& info) {
                             // The name is cut at the dot, which GoogleTest does not accept in a
                             // parameter name.
                             return info.param.file.substr(0, info.param.file.find('.'));
                         });

TEST(IconLayoutTest, OneImageWithAlphaAndMask) {
    const Bytes bytes = ReadFile(kAssets / "icon.ico");
    ASSERT_EQ(bytes.size(), 4286u);
    const Icon& ico = IconFile();
    EXPECT_EQ(ico.reserved, 0);
    EXPECT_EQ(ico.type, 1);
    EXPECT_EQ(ico.count, 1);
    EXPECT_EQ(ico.entryWidth, 32);
    EXPECT_EQ(ico.entryHeight, 32);
    EXPECT_EQ(ico.entryColours, 0);
    EXPECT_EQ(ico.entryPlanes, 1);
    EXPECT_EQ(ico.entryBitsPerPixel, 32);
    EXPECT_EQ(ico.entryOffset, 22u);
    // Info header, 32 * 32 pixels of 4 bytes, and 32 mask rows of 4 bytes. With the 22 bytes
    // before them they make up the 4286 of the file.
    EXPECT_EQ(ico.entryBytes, 40u + 4096u + 128u);
    EXPECT_EQ(ico.info.width, 32);
    EXPECT_EQ(ico.info.height, 64);
    EXPECT_EQ(ico.info.bitsPerPixel, 32);
    EXPECT_EQ(ico.info.compression, 0u);
}

// ---- transparent colours and the window's colour key ----

TEST(TransparentColourTest, BottomLeftPixels) {
    // Pixels are held top-down, so the bottom-left one is in the last row: 439 of 440 here, 31 and
    // 846 for the other two pictures.
    EXPECT_TRUE(IsBlack(Background().At(0, 439)));
    EXPECT_TRUE(IsBlack(CloseGlyph().At(0, 31)));
    const Rgba& white = Logo().At(0, 846);
    EXPECT_EQ(white, (Rgba{255, 255, 255, 255}));
}

// A template because Bitmap and Icon are unrelated types that both have a pixels vector.
template <typename Picture>
int KeyColouredPixels(const Picture& p) {
    return static_cast<int>(std::count_if(p.pixels.begin(), p.pixels.end(), IsKey));
}

// Pixels in the key colour are cut out of the window, so a picture containing it could get holes
// where it should be solid. Since IsKey ignores alpha, invisible pixels are held to this as well.
TEST(ColourKeyTest, NoPictureHasTheKeyColour) {
    EXPECT_EQ(KeyColouredPixels(Background()), 0);
    EXPECT_EQ(KeyColouredPixels(Logo()), 0);
    EXPECT_EQ(KeyColouredPixels(CloseGlyph()), 0);
    EXPECT_EQ(KeyColouredPixels(IconFile()), 0);
}

// ---- the background, in window coordinates (picture pixel = window pixel + (31, -1)) ----

const Rgba& WindowPixel(int x, int y) { return Background().At(x + 31, y - 1); }

// One pixel in window coordinates, which start at 1 here: window 1, 1 is picture 32, 0 and window
// 376, 440 is picture 407, 439.
struct Spot {
    const char* what;
    int x;
    int y;
    bool seeThrough;
};

class BackgroundSpotTest : public testing::TestWithParam<Spot> {};

TEST_P(BackgroundSpotTest, IsBlackExactlyWhereTheWindowShouldBeSeeThrough) {
    const Spot& s = GetParam();
    // Comparing the two truth values catches both a hole in the housing and a solid pixel where
    // the window should be open.
    EXPECT_EQ(IsBlack(WindowPixel(s.x, s.y)), s.seeThrough) << s.what << " at " << s.x << "," << s.y;
}

// Some spots come in close pairs that pin an edge: the frame is black at x 13 but not at 11, and
// at y 264 but not at 266. A speaker hole at x 57 has solid grille at 60.
INSTANTIATE_TEST_SUITE_P(
    Window, BackgroundSpotTest,
    testing::Values(Spot{"rounded top-left corner", 1, 1, true}, Spot{"rounded bottom-right corner", 376, 440, true},
                    Spot{"housing at the left edge", 1, 220, false}, Spot{"housing at the right edge", 376, 220, false},
                    Spot{"housing at the top edge", 188, 1, false}, Spot{"housing at the bottom edge", 188, 440, false},
                    Spot{"screen frame, left", 13, 157, true}, Spot{"screen frame, right", 364, 157, true},
                    Spot{"screen frame, top", 188, 50, true}, Spot{"screen frame, bottom", 188, 264, true},
                    Spot{"screen frame, left band", 24, 200, true}, Spot{"screen frame, top band", 300, 56, true},
                    Spot{"housing left of the frame", 11, 157, false}, Spot{"housing below the frame", 188, 266, false},
                    Spot{"left lens centre", 154, 27, true}, Spot{"middle lens centre", 189, 27, true},
                    Spot{"right lens centre", 223, 27, true}, Spot{"lens strip between lenses", 171, 16, false},
                    Spot{"maker's mark, core of the E", 306, 25, true},
                    Spot{"maker's mark, core of the T", 318, 28, true}, Spot{"speaker hole", 57, 401, true},
                    Spot{"speaker grille between holes", 60, 401, false}, Spot{"contactless mark", 316, 316, false}),
    [](const testing::TestParamInfo<Spot>& info) { return TestName(info.param.what); });

// Both corners belong to the area: the close button, 309 to 340 by 392 to 423, is 32 x 32 pixels,
// the size of the close glyph.
struct Area {
    const char* what;
    int x0, y0, x1, y1;  // inclusive
};

class PlainHousingTest : public testing::TestWithParam<Area> {};

// Where the logo, the close button and the footer sit, the housing is light and
// unbroken: nothing there may turn see-through or fight with black text.
TEST_P(PlainHousingTest, IsLightEverywhere) {
    const Area& a = GetParam();
    for (int y = a.y0; y <= a.y1; ++y)
        for (int x = a.x0; x <= a.x1; ++x) {
            const Rgba& p = WindowPixel(x, y);
            // The darkest channel is tested, so a strong tint fails as well as a dark grey. The
            // assertion ends the test at the first bad pixel instead of reporting each one.
            ASSERT_GE(std::min({p.r, p.g, p.b}), 170) << a.what << " at " << x << "," << y;
            ASSERT_EQ(p.a, 255) << a.what << " at " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Window, PlainHousingTest,
                         testing::Values(Area{"logo box", 45, 8, 113, 40}, Area{"close button", 309, 392, 340, 423},
                                         Area{"footer line", 91, 423, 277, 434}),
                         [](const testing::TestParamInfo<Area>& info) { return TestName(info.param.what); });

// Between the two bands lie picture columns 32 to 407, the 376 columns of the window.
TEST(BackgroundTest, SurroundOutsideTheWindowIsBlack) {
    const Bitmap& b = Background();
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < 32; ++x) ASSERT_TRUE(IsBlack(b.At(x, y))) << x << "," << y;         // window x <= 0
        for (int x = 408; x < b.width; ++x) ASSERT_TRUE(IsBlack(b.At(x, y))) << x << "," << y;  // window x >= 377
    }
}

// With premultiplied colours no channel can exceed alpha. A pixel with alpha 0 is therefore black,
// which is how IsBlack finds the see-through places.
TEST(BackgroundTest, ColoursArePremultiplied) {
    for (const Rgba& p : Background().pixels) ASSERT_LE(std::max({p.r, p.g, p.b}), p.a);
}

// ---- the close glyph ----

TEST(CloseGlyphTest, OrangeRedSquareWithThreePixelBlackBorder) {
    const Bitmap& g = CloseGlyph();
    const Rgba orange{216, 99, 68, 255};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The border is columns and rows 0 to 2 and 29 to 31, leaving a square of 26 x 26
            // pixels.
            const bool border = x < 3 || x > 28 || y < 3 || y > 28;
            if (border) {
                ASSERT_TRUE(IsBlack(g.At(x, y))) << x << "," << y;
            }
        }
    // The four inner corners and a spot near the middle of each side, all clear of the cross,
    // which touches nothing outside 8 to 23.
    for (auto [x, y] : {std::pair{3, 3}, {28, 3}, {3, 28}, {28, 28}, {15, 4}, {4, 15}, {15, 27}, {27, 15}})
        EXPECT_EQ(g.At(x, y), orange) << x << "," << y;
}

TEST(CloseGlyphTest, CrossIsCutOutWithinItsBounds) {
    const Bitmap& g = CloseGlyph();
    const Rgba orange{216, 99, 68, 255};
    // The cut bounds cover the black pixels, the touched bounds every pixel that is not pure
    // orange, softened edges included. Each pair takes x and y together. Without a cross the
    // starting values 32 and -1 would remain and fail the checks.
    int cutMin = 32, cutMax = -1, touchedMin = 32, touchedMax = -1;
    for (int y = 3; y <= 28; ++y)
        for (int x = 3; x <= 28; ++x) {
            const Rgba& p = g.At(x, y);
            if (IsBlack(p)) {
                cutMin = std::min({cutMin, x, y});
                cutMax = std::max({cutMax, x, y});
            }
            if (!(p == orange)) {
                touchedMin = std::min({touchedMin, x, y});
                touchedMax = std::max({touchedMax, x, y});
            }
        }
    // Both ranges are centred in the 32-pixel glyph: 10 + 21 and 8 + 23 are both 31.
    EXPECT_EQ(cutMin, 10);
    EXPECT_EQ(cutMax, 21);
    EXPECT_EQ(touchedMin, 8);
    EXPECT_EQ(touchedMax, 23);
    for (int i = 10; i <= 21; ++i) {
        EXPECT_TRUE(IsBlack(g.At(i, i))) << i;
        // The other diagonal: for i 10 this is column 21 of row 10.
        EXPECT_TRUE(IsBlack(g.At(31 - i, i))) << i;
    }
}

// ---- the icon ----

TEST(IconTest, MaskMatchesAlphaAndCornersAreClear) {
    const Icon& ico = IconFile();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_EQ(ico.Masked(x, y), ico.At(x, y).a == 0) << x << "," << y;
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(ico.At(x, y).a, 0);
}

TEST(IconTest, WhiteCardOnPinkRedDisc) {
    const Icon& ico = IconFile();
    const Rgba& card = ico.At(9, 16);
    // White is judged by the lowest channel, so a tinted card fails.
    EXPECT_GE(std::min({card.r, card.g, card.b}), 240);
    // Spots near the top, left and bottom of the disc; each must be fully opaque, strong in red
    // and low in green.
    for (auto [x, y] : {std::pair{16, 3}, {3, 16}, {16, 28}}) {
        const Rgba& disc = ico.At(x, y);
        EXPECT_EQ(disc.a, 255) << x << "," << y;
        EXPECT_GT(disc.r, 180) << x << "," << y;
        EXPECT_LT(disc.g, 110) << x << "," << y;
    }
}

// ---- the logo as the window shows it ----

// The window shrinks the logo to 62 x 33 keeping whole rows and columns. Which
// source pixel stands for a cell depends on the scaler: the cell's first pixel
// (i * w / w') or its centre (Qt's fast scaling). Both must show the same logo.
std::vector<bool> LogoInkAt62x33(double phase) {
    const Bitmap& b = Logo();
    std::vector<bool> ink;
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 62; ++x) {
            // For cell 1, phase 0 gives 1598 / 62, column 25, and phase 0.5 gives column 38. A
            // phase below 1 keeps the last cell inside the picture.
            const int sx = static_cast<int>((x + phase) * b.width / 62);
            const int sy = static_cast<int>((y + phase) * b.height / 33);
            const Rgba& p = b.At(sx, sy);
            // Ink is whatever is not pure white, so even a faint grey counts.
            ink.push_back(!(p.r == 255 && p.g == 255 && p.b == 255));
        }
    return ink;
}

TEST(LogoTest, ShrunkLogoDoesNotDependOnTheSamplingPoint) {
    const std::vector<bool> start = LogoInkAt62x33(0.0);
    // An all-white logo would look the same at each phase, so the comparisons below mean something
    // only if there is ink.
    EXPECT_NE(std::count(start.begin(), start.end(), true), 0);
    EXPECT_EQ(LogoInkAt62x33(0.25), start);
    EXPECT_EQ(LogoInkAt62x33(0.5), start);
}

}  // namespace
}  // namespace prelume::artwork::test
