/*
 * Copies a bitmap resource into a top-down array of 32-bit ARGB pixels. The header is checked
 * first, then the stored rows are walked from the top of the picture down and their padding is
 * dropped. A resource that fails a check gives empty pixels.
 */
#include "terminal/win32/bitmap_resource.h"

#include <cstring>

namespace prelume::win32 {

window::Pixels LoadBitmapResource(HMODULE module, int id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    const DWORD size = SizeofResource(module, found);
    if (!bytes || size < sizeof(BITMAPINFOHEADER)) return {};
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof header);
    const int bits = header.biBitCount;
    if (header.biCompression != BI_RGB || (bits != 24 && bits != 32) || header.biWidth <= 0 || header.biHeight == 0)
        return {};
    const int width = header.biWidth;
    const bool bottomUp = header.biHeight > 0;
    const int height = bottomUp ? header.biHeight : -header.biHeight;
    // Stored rows are padded to 4 bytes: 3 pixels of 24 bits take 9 bytes, and (9 + 3) / 4 * 4
    // gives 12.
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) / 8 + 3) / 4 * 4;
    // A bitmap resource has no file header, so the rows are taken from right behind the info
    // header.
    const std::size_t offset = header.biSize;
    if (offset + stride * std::size_t(height) > size) return {};
    window::Pixels pixels{width, height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y) {
        // In a bottom-up picture of height 3, y 0 reads stored row 2.
        const unsigned char* row = bytes + offset + stride * std::size_t(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = row + std::size_t(x) * std::size_t(bits / 8);
            const std::uint32_t alpha = bits == 32 ? p[3] : 0xffu;
            pixels.argb[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                alpha << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
    }
    return pixels;
}

}  // namespace prelume::win32
