/*
 * Turns an Image8 into the bytes of a 32-bit bitmap, a 24-bit bitmap or a one-image icon, built in
 * memory and returned. Each encoder checks the image, works out the byte counts, then appends
 * headers and pixels strictly in file order, since the helpers only add to the end of the buffer.
 * The sizes written in the headers are computed beforehand, so they must agree with what the pixel
 * loops append later.
 */
#include "tools/artwork/bitmap_file.h"

#include <stdexcept>

namespace prelume::artwork {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 DPI

// Low byte first, whatever the host's byte order: 0x1234 goes out as 34 12.
void Put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Rows are padded to whole 32-bit words, so the bit count is rounded up: 3 pixels at 24 bits are
// 72 bits, (72 + 31) / 32 = 3 words, 12 bytes.
std::uint32_t RowBytes(int width, int bitsPerPixel) {
    return ((static_cast<std::uint32_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

void PutInfoHeader(Bytes& out, int width, int height, int bitsPerPixel, std::uint32_t imageBytes) {
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));  // positive: bottom-up rows
    Put16(out, 1);                                   // planes
    Put16(out, static_cast<std::uint16_t>(bitsPerPixel));
    Put32(out, 0);  // BI_RGB, uncompressed
    Put32(out, imageBytes);
    Put32(out, kPixelsPerMetre);
    Put32(out, kPixelsPerMetre);
    Put32(out, 0);  // colours used
    Put32(out, 0);  // important colours
}

// The pixels start right after the two headers, at 14 + 40 = 54, as there is no palette between
// them.
void PutFileHeader(Bytes& out, std::uint32_t pixelBytes) {
    const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + pixelBytes);
    Put32(out, 0);  // reserved
    Put32(out, offset);
}

// Runs before any size is computed or pixel read. The sign tests come first, so a negative side
// never reaches the cast to size_t.
void RequireSize(const Image8& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
        throw std::invalid_argument("image size does not match its pixels");
}

void PutPixels32(Bytes& out, const Image8& image) {
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x) {
            const Pixel8& p = image.At(x, y);
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
        }
}

}  // namespace

Bytes EncodeBmp32(const Image8& image) {
    RequireSize(image);
    const std::uint32_t pixelBytes = RowBytes(image.width, 32) * image.height;
    Bytes out;
    out.reserve(kFileHeaderSize + kInfoHeaderSize + pixelBytes);
    PutFileHeader(out, pixelBytes);
    PutInfoHeader(out, image.width, image.height, 32, pixelBytes);
    PutPixels32(out, image);
    return out;
}

Bytes EncodeBmp24(const Image8& image) {
    RequireSize(image);
    const std::uint32_t stride = RowBytes(image.width, 24);
    const std::uint32_t pixelBytes = stride * image.height;
    Bytes out;
    out.reserve(kFileHeaderSize + kInfoHeaderSize + pixelBytes);
    PutFileHeader(out, pixelBytes);
    PutInfoHeader(out, image.width, image.height, 24, pixelBytes);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const Pixel8& p = image.At(x, y);
            out.insert(out.end(), {p.b, p.g, p.r});
        }
        // Zeros fill the row up to its stride: 3 pixels take 9 of 12 bytes, so 3 are added.
        // Without them every later row would be read shifted.
        out.resize(out.size() + (stride - image.width * 3u), 0);
    }
    return out;
}

Bytes EncodeIcon(const Image8& image) {
    RequireSize(image);
    // The directory has one byte per side, with 0 standing for 256; 257 would be stored as 1.
    if (image.width > 256 || image.height > 256) throw std::invalid_argument("icon larger than 256 pixels");
    const std::uint32_t colourBytes = RowBytes(image.width, 32) * image.height;
    const std::uint32_t maskStride = RowBytes(image.width, 1);
    const std::uint32_t imageBytes = kInfoHeaderSize + colourBytes + maskStride * image.height;
    constexpr std::uint32_t kDirectorySize = 6 + 16;

    Bytes out;
    out.reserve(kDirectorySize + imageBytes);
    Put16(out, 0);                                                 // reserved
    Put16(out, 1);                                                 // type: icon
    Put16(out, 1);                                                 // one image
    out.push_back(static_cast<std::uint8_t>(image.width & 0xFF));  // 256 is stored as 0
    out.push_back(static_cast<std::uint8_t>(image.height & 0xFF));
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    Put16(out, 1);     // planes
    Put16(out, 32);    // bits per pixel
    Put32(out, imageBytes);
    // The image data follows the 22-byte directory directly, with no bitmap file header.
    Put32(out, kDirectorySize);

    // The icon's bitmap header counts the colour rows and the mask rows together.
    PutInfoHeader(out, image.width, image.height * 2, 32, colourBytes + maskStride * image.height);
    PutPixels32(out, image);
    // The mask has one bit per pixel, leftmost in the high bit: x = 10 sets 0x20 in byte 1. Only
    // fully transparent pixels are set; partial alpha is left to the colour rows.
    for (int y = image.height - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y).a == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace prelume::artwork
