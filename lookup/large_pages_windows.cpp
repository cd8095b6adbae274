#include "lookup/large_pages.h"

namespace prelume {

// Windows has no large pages on request for memory already allocated:
// VirtualAlloc(MEM_LARGE_PAGES) needs the "Lock pages in memory" privilege,
// which a shop PC's user does not hold, and memory from it cannot back a
// std::string. The text grows in small pages, as it would without the advice.
void AdviseLargePages(char* data, std::size_t size) {
    (void)data;
    (void)size;
}

}  // namespace prelume
