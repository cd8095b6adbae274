// Room for a reply body or a decoded page, which can be many MiB. Fresh
// memory is paid for at its first touch, 4 KiB at a time; in a virtual
// machine each such fault is dear, so large texts ask the kernel for huge
// pages (transparent huge pages, where the system allows them on request)
// and grow without zero-filling what is written next anyway.
#pragma once

#include <string>
#include <string_view>

namespace prelume {

// Makes room for at least `size` bytes in `text` (std::string::reserve), and
// advises the kernel to back the whole 2 MiB pieces of that room with huge
// pages. Throws std::bad_alloc as reserve does.
void ReserveLargeText(std::string& text, std::size_t size);

// Appends `piece` to `text`, doubling the room through ReserveLargeText when
// it is full, so that appending a whole page stays linear.
void AppendToLargeText(std::string& text, std::string_view piece);

}  // namespace prelume
