// The platform's advice for room that a large text will fill: on Linux,
// transparent huge pages; elsewhere nothing.
#pragma once

#include <cstddef>

namespace prelume {

// Advises the system to back the whole large pages inside [data, data + size)
// with large pages. Advice only: the memory is the same either way.
void AdviseLargePages(char* data, std::size_t size);

}  // namespace prelume
