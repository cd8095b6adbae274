#include "lookup/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace prelume {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

// Only the whole huge pages inside the room: the advice is per page, and
// the room's ends may share their pages with other allocations.
void AdviseLargePages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    // Where the system declines, the memory is the same, in small pages.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace prelume
