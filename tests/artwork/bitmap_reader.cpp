#include "tests/artwork/bitmap_reader.h"

#include <fstream>
#include <iterator>

namespace prelume::artwork::test {

namespace {

class Cursor {
public:
    Cursor(const Bytes& bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::uint8_t u8() {
        if (at_ >= bytes_.size()) throw std::runtime_error("file ends early");
        return bytes_[at_++];
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
        return v;
    }
    std::size_t offset() const { return at_; }

private:
    const Bytes& bytes_;
    std::size_t at_;
};

InfoHeader readInfo(Cursor& c) {
    InfoHeader h;
    h.size = c.u32();
    h.width = static_cast<std::int32_t>(c.u32());
    h.height = static_cast<std::int32_t>(c.u32());
    h.planes = c.u16();
    h.bitsPerPixel = c.u16();
    h.compression = c.u32();
    h.imageSize = c.u32();
    for (int i = 0; i < 4; ++i) c.u32();  // resolution and palette counts
    if (h.size != 40) throw std::runtime_error("not a 40-byte info header");
    return h;
}

std::vector<Rgba> readRows(const Bytes& bytes, std::size_t at, int width, int height, int bitsPerPixel) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) throw std::runtime_error("unsupported bit depth");
    const std::size_t stride = ((static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32) * 4;
    std::vector<Rgba> pixels(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        Cursor c(bytes, at + stride * row);
        const int y = height - 1 - row;  // bottom-up
        for (int x = 0; x < width; ++x) {
            Rgba& p = pixels[static_cast<std::size_t>(y) * width + x];
            p.b = c.u8();
            p.g = c.u8();
            p.r = c.u8();
            p.a = bitsPerPixel == 32 ? c.u8() : 255;
        }
    }
    return pixels;
}

}  // namespace

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bitmap parseBmp(const Bytes& bytes) {
    Cursor c(bytes, 0);
    Bitmap b;
    b.magic = c.u16();
    b.declaredFileSize = c.u32();
    c.u32();
    b.pixelOffset = c.u32();
    b.info = readInfo(c);
    if (b.info.height <= 0) throw std::runtime_error("not bottom-up");
    if (b.info.compression != 0) throw std::runtime_error("compressed");
    b.width = b.info.width;
    b.height = b.info.height;
    b.pixels = readRows(bytes, b.pixelOffset, b.width, b.height, b.info.bitsPerPixel);
    return b;
}

Icon parseIcon(const Bytes& bytes) {
    Cursor c(bytes, 0);
    Icon ico;
    ico.reserved = c.u16();
    ico.type = c.u16();
    ico.count = c.u16();
    ico.entryWidth = c.u8();
    ico.entryHeight = c.u8();
    ico.entryColours = c.u8();
    ico.entryReserved = c.u8();
    ico.entryPlanes = c.u16();
    ico.entryBitsPerPixel = c.u16();
    ico.entryBytes = c.u32();
    ico.entryOffset = c.u32();

    Cursor image(bytes, ico.entryOffset);
    ico.info = readInfo(image);
    ico.width = ico.info.width;
    ico.height = ico.info.height / 2;  // colour rows and mask rows
    ico.pixels = readRows(bytes, image.offset(), ico.width, ico.height, ico.info.bitsPerPixel);

    const std::size_t maskAt = image.offset() + static_cast<std::size_t>(ico.width) * 4 * ico.height;
    const std::size_t maskStride = ((static_cast<std::size_t>(ico.width) + 31) / 32) * 4;
    ico.mask.resize(static_cast<std::size_t>(ico.width) * ico.height);
    for (int row = 0; row < ico.height; ++row) {
        const int y = ico.height - 1 - row;
        for (int x = 0; x < ico.width; ++x) {
            const std::size_t at = maskAt + maskStride * row + x / 8;
            if (at >= bytes.size()) throw std::runtime_error("mask ends early");
            ico.mask[static_cast<std::size_t>(y) * ico.width + x] = (bytes[at] >> (7 - x % 8)) & 1;
        }
    }
    return ico;
}

}  // namespace prelume::artwork::test
