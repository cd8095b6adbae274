/*
 * Grows a string by at least doubling, so repeated appends copy little, and advises the system on
 * each new buffer.
 */
#include "lookup/large_text.h"

#include "lookup/large_pages.h"

#include <algorithm>

namespace prelume {

void ReserveLargeText(std::string& text, std::size_t size) {
    if (size <= text.capacity()) return;
    text.reserve(size);
    AdviseLargePages(text.data(), text.capacity());
}

void AppendToLargeText(std::string& text, std::string_view piece) {
    if (piece.size() > text.capacity() - text.size()) {
        // With 10 of 16 bytes used, a 7-byte piece reserves 32, a 40-byte piece 50.
        ReserveLargeText(text, std::max(text.size() + piece.size(), 2 * text.capacity()));
    }
    text.append(piece);
}

}  // namespace prelume
