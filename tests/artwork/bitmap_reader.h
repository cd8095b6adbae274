#pragma once
// A minimal reader of the bitmap and icon files the terminal ships, written
// apart from the generator's encoder so that the tests check one against the other.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace prelume::artwork::test {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// The fields of a 40-byte BITMAPINFOHEADER.
struct InfoHeader {
    std::uint32_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
};

struct Bitmap {
    std::uint16_t magic = 0;
    std::uint32_t declaredFileSize = 0;
    std::uint32_t pixelOffset = 0;
    InfoHeader info;
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // top-down; alpha 255 for 24-bit files

    const Rgba& At(int x, int y) const { return pixels.at(static_cast<std::size_t>(y) * width + x); }
};

struct Icon {
    std::uint16_t reserved = 0, type = 0, count = 0;
    std::uint8_t entryWidth = 0, entryHeight = 0, entryColours = 0, entryReserved = 0;
    std::uint16_t entryPlanes = 0, entryBitsPerPixel = 0;
    std::uint32_t entryBytes = 0, entryOffset = 0;
    InfoHeader info;
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // top-down, straight alpha
    std::vector<bool> mask;    // top-down, true where the AND mask bit is set

    const Rgba& At(int x, int y) const { return pixels.at(static_cast<std::size_t>(y) * width + x); }
    bool Masked(int x, int y) const { return mask.at(static_cast<std::size_t>(y) * width + x); }
};

Bytes ReadFile(const std::filesystem::path& path);

// Uncompressed bottom-up 24- or 32-bit BMP; throws std::runtime_error otherwise.
Bitmap ParseBmp(const Bytes& bytes);

// Icon file holding one 32-bit image with its AND mask.
Icon ParseIcon(const Bytes& bytes);

}  // namespace prelume::artwork::test
