#include "lookup/large_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace prelume {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// Only the whole huge pages inside the room: the advice is per page, and
// the room's ends may share their pages with other allocations.
void AdviseHugePages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    // Advice only: where the system declines, the memory is the same, in small pages.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace

void ReserveLargeText(std::string& text, std::size_t size) {
    if (size <= text.capacity()) return;
    text.reserve(size);
    AdviseHugePages(text.data(), text.capacity());
}

void AppendToLargeText(std::string& text, std::string_view piece) {
    if (piece.size() > text.capacity() - text.size()) {
        ReserveLargeText(text, std::max(text.size() + piece.size(), 2 * text.capacity()));
    }
    text.append(piece);
}

}  // namespace prelume
