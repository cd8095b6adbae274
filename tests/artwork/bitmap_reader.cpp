/*
 * Decodes bitmap and icon files into plain structs that the tests compare with what they expect.
 * ParseBmp and ParseIcon walk the headers with a Cursor and share ReadInfo and ReadRows. Pixels
 * and mask are stored bottom-up in the file and handed out top-down.
 */
#include "tests/artwork/bitmap_reader.h"

#include <fstream>
#include <iterator>

namespace prelume::artwork::test {

namespace {

// A reading position that moves on with each byte and throws at the end of the data. It keeps a
// reference, so the bytes must outlive it.
class Cursor {
public:
    Cursor(const Bytes& bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::uint8_t U8() {
        if (at_ >= bytes_.size()) throw std::runtime_error("file ends early");
        return bytes_[at_++];
    }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        // The low byte comes first: 40, 0, 0, 0 gives 40.
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
        return v;
    }
    std::size_t Offset() const { return at_; }

private:
    const Bytes& bytes_;
    std::size_t at_;
};

InfoHeader ReadInfo(Cursor& c) {
    InfoHeader h;
    h.size = c.U32();
    h.width = static_cast<std::int32_t>(c.U32());
    // Height is signed because a negative one marks a top-down bitmap, which ParseBmp refuses.
    h.height = static_cast<std::int32_t>(c.U32());
    h.planes = c.U16();
    h.bitsPerPixel = c.U16();
    h.compression = c.U32();
    h.imageSize = c.U32();
    // The values are not kept, but reading them leaves the cursor just behind the 40-byte header,
    // where ParseIcon expects the pixels.
    for (int i = 0; i < 4; ++i) c.U32();  // resolution and palette counts
    if (h.size != 40) throw std::runtime_error("not a 40-byte info header");
    return h;
}

std::vector<Rgba> ReadRows(const Bytes& bytes, std::size_t at, int width, int height, int bitsPerPixel) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) throw std::runtime_error("unsupported bit depth");
    // Rows are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, 4 words, 16
    // bytes.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32) * 4;
    std::vector<Rgba> pixels(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // A new cursor for each row steps over the padding of the row before.
        Cursor c(bytes, at + stride * row);
        const int y = height - 1 - row;  // bottom-up
        for (int x = 0; x < width; ++x) {
            Rgba& p = pixels[static_cast<std::size_t>(y) * width + x];
            p.b = c.U8();
            p.g = c.U8();
            p.r = c.U8();
            p.a = bitsPerPixel == 32 ? c.U8() : 255;
        }
    }
    return pixels;
}

}  // namespace

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bitmap ParseBmp(const Bytes& bytes) {
    Cursor c(bytes, 0);
    Bitmap b;
    b.magic = c.U16();
    b.declaredFileSize = c.U32();
    // Skips the reserved field between the file size and the pixel offset.
    c.U32();
    b.pixelOffset = c.U32();
    b.info = ReadInfo(c);
    if (b.info.height <= 0) throw std::runtime_error("not bottom-up");
    if (b.info.compression != 0) throw std::runtime_error("compressed");
    b.width = b.info.width;
    b.height = b.info.height;
    // The rows are looked for at the offset the file declares, not where the headers happened to
    // end.
    b.pixels = ReadRows(bytes, b.pixelOffset, b.width, b.height, b.info.bitsPerPixel);
    return b;
}

Icon ParseIcon(const Bytes& bytes) {
    Cursor c(bytes, 0);
    Icon ico;
    ico.reserved = c.U16();
    ico.type = c.U16();
    ico.count = c.U16();
    ico.entryWidth = c.U8();
    ico.entryHeight = c.U8();
    ico.entryColours = c.U8();
    ico.entryReserved = c.U8();
    ico.entryPlanes = c.U16();
    ico.entryBitsPerPixel = c.U16();
    ico.entryBytes = c.U32();
    ico.entryOffset = c.U32();

    Cursor image(bytes, ico.entryOffset);
    ico.info = ReadInfo(image);
    ico.width = ico.info.width;
    ico.height = ico.info.height / 2;  // colour rows and mask rows
    ico.pixels = ReadRows(bytes, image.Offset(), ico.width, ico.height, ico.info.bitsPerPixel);

    // The mask follows the colour rows, counted at 4 bytes a pixel. For a 32 x 32 icon with its
    // image at 22 that is 62 + 4096 = 4158.
    const std::size_t maskAt = image.Offset() + static_cast<std::size_t>(ico.width) * 4 * ico.height;
    const std::size_t maskStride = ((static_cast<std::size_t>(ico.width) + 31) / 32) * 4;
    ico.mask.resize(static_cast<std::size_t>(ico.width) * ico.height);
    for (int row = 0; row < ico.height; ++row) {
        const int y = ico.height - 1 - row;
        for (int x = 0; x < ico.width; ++x) {
            const std::size_t at = maskAt + maskStride * row + x / 8;
            if (at >= bytes.size()) throw std::runtime_error("mask ends early");
            // The leftmost pixel is the highest bit of its byte: x 10 is in byte 1, shifted down
            // by 5.
            ico.mask[static_cast<std::size_t>(y) * ico.width + x] = (bytes[at] >> (7 - x % 8)) & 1;
        }
    }
    return ico;
}

}  // namespace prelume::artwork::test
