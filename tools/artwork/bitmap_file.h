#pragma once
// Windows bitmap and icon files, written byte by byte so that the layout is
// exactly the one the terminal expects (Qt's writers choose their own).

#include "tools/artwork/canvas.h"

#include <cstdint>
#include <vector>

namespace prelume::artwork {

using Bytes = std::vector<std::uint8_t>;

// Uncompressed bottom-up BMP, 32 bits per pixel in blue, green, red, alpha order;
// the colours are stored as given (premultiplied by the caller).
Bytes EncodeBmp32(const Image8& image);

// Uncompressed bottom-up BMP, 24 bits per pixel, rows padded to 4 bytes; alpha is dropped.
Bytes EncodeBmp24(const Image8& image);

// Icon file with one image: 32-bit straight alpha plus the 1-bit AND mask
// (set where alpha is 0).
Bytes EncodeIcon(const Image8& image);

}  // namespace prelume::artwork
