// The encoders against the independent reader, on small images whose widths
// exercise the row padding of 24-bit rows and of the icon mask.

#include "tools/artwork/bitmap_file.h"
#include "tests/artwork/bitmap_reader.h"

#include <gtest/gtest.h>

namespace prelume::artwork {
namespace {

using test::ParseBmp;
using test::ParseIcon;

// Every pixel different, with transparent ones where x + y is a multiple of 3.
Image8 Pattern(int width, int height) {
    Image8 image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The cast keeps the value modulo 256: x 31, y 31 gives 1178, stored as 154.
            const auto v = static_cast<std::uint8_t>(x * 7 + y * 31);
            // Outside the transparent pixels alpha is 100 + x, 100 to 132 at the widths used here,
            // so no other pixel has alpha 0 by accident.
            const std::uint8_t a = (x + y) % 3 == 0 ? 0 : static_cast<std::uint8_t>(100 + x);
            image.pixels.push_back({v, static_cast<std::uint8_t>(v ^ 0x5A), static_cast<std::uint8_t>(255 - v), a});
        }
    return image;
}

struct Size {
    int width;
    int height;
};

class EncoderTest : public testing::TestWithParam<Size> {};

TEST_P(EncoderTest, Bmp24RoundTripsWithPaddedRows) {
    const auto [w, h] = GetParam();
    const Image8 image = Pattern(w, h);
    const Bytes bytes = EncodeBmp24(image);
    // Rows are padded to 4 bytes: width 5 has 15 bytes of colour and a stride of 16. The 54 in the
    // size is the 14-byte file header and the 40-byte info header.
    const std::size_t stride = (w * 3 + 3) / 4 * 4;
    ASSERT_EQ(bytes.size(), 54 + stride * h);

    const test::Bitmap bmp = ParseBmp(bytes);
    EXPECT_EQ(bmp.magic, 0x4D42);
    EXPECT_EQ(bmp.declaredFileSize, bytes.size());
    EXPECT_EQ(bmp.pixelOffset, 54u);
    EXPECT_EQ(bmp.info.bitsPerPixel, 24);
    EXPECT_EQ(bmp.info.imageSize, stride * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel8& p = image.At(x, y);
            // A 24-bit file holds no alpha, so even the transparent pixels of the pattern must
            // come back with their colour, and with the reader's alpha of 255.
            EXPECT_EQ(bmp.At(x, y), (test::Rgba{p.r, p.g, p.b, 255})) << x << "," << y;
        }
    // The reader skips the padding, so the raw bytes are looked at here. Width 33 has 99 bytes of
    // colour and one of padding; width 32 has none and the inner loop does not run.
    for (std::size_t row = 0; row < static_cast<std::size_t>(h); ++row)
        for (std::size_t pad = w * 3; pad < stride; ++pad) EXPECT_EQ(bytes[54 + row * stride + pad], 0);
}

TEST_P(EncoderTest, Bmp32KeepsAlphaAndColoursAsGiven) {
    const auto [w, h] = GetParam();
    const Image8 image = Pattern(w, h);
    const Bytes bytes = EncodeBmp32(image);
    // Rows of 4-byte pixels need no padding.
    ASSERT_EQ(bytes.size(), 54u + 4u * w * h);

    const test::Bitmap bmp = ParseBmp(bytes);
    EXPECT_EQ(bmp.declaredFileSize, bytes.size());
    EXPECT_EQ(bmp.info.bitsPerPixel, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel8& p = image.At(x, y);
            EXPECT_EQ(bmp.At(x, y), (test::Rgba{p.r, p.g, p.b, p.a})) << x << "," << y;
        }
}

TEST_P(EncoderTest, IconMaskIsSetExactlyWhereAlphaIsZero) {
    const auto [w, h] = GetParam();
    const Image8 image = Pattern(w, h);
    const Bytes bytes = EncodeIcon(image);
    // The mask has one bit per pixel in rows padded to 32 bits: width 32 takes 4 bytes, width 33
    // takes 8.
    const std::size_t maskStride = (w + 31) / 32 * 4;
    // The 22 bytes are the 6-byte icon header and one 16-byte directory entry; the 40 are the info
    // header.
    ASSERT_EQ(bytes.size(), 22 + 40 + 4u * w * h + maskStride * h);

    const test::Icon ico = ParseIcon(bytes);
    EXPECT_EQ(ico.type, 1);
    EXPECT_EQ(ico.count, 1);
    EXPECT_EQ(ico.entryWidth, w);
    EXPECT_EQ(ico.entryHeight, h);
    EXPECT_EQ(ico.entryBytes + ico.entryOffset, bytes.size());
    // The height in an icon's info header counts the colour rows and the mask rows together.
    EXPECT_EQ(ico.info.height, 2 * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel8& p = image.At(x, y);
            EXPECT_EQ(ico.At(x, y), (test::Rgba{p.r, p.g, p.b, p.a})) << x << "," << y;
            EXPECT_EQ(ico.Masked(x, y), p.a == 0) << x << "," << y;
        }
}

// Widths 1, 2 and 3 give 1, 2 and 3 bytes of padding in 24-bit rows. Width 32 fills a mask word
// exactly and 33 starts a second one.
INSTANTIATE_TEST_SUITE_P(Sizes, EncoderTest,
                         testing::Values(Size{1, 1}, Size{2, 3}, Size{3, 2}, Size{5, 4}, Size{33, 2}, Size{32, 32}),
                         [](const testing::TestParamInfo<Size>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(EncoderTest, RefusesPixelsThatDoNotMatchTheSize) {
    Image8 image = Pattern(4, 4);
    // With 15 pixels left for a 4 x 4 image, each encoder must throw.
    image.pixels.pop_back();
    EXPECT_THROW(EncodeBmp24(image), std::invalid_argument);
    EXPECT_THROW(EncodeBmp32(image), std::invalid_argument);
    EXPECT_THROW(EncodeIcon(image), std::invalid_argument);
}

}  // namespace
}  // namespace prelume::artwork
