// Allocations through operator new that fail as they would once a memory
// limit is reached. Linked into a test program, this file replaces the global
// operator new and delete of the whole program; without a limit they are
// malloc and free.
#pragma once

#include <cstddef>

namespace prelume::test {

// While it lives, every allocation of more than `bytes` made on the calling
// thread throws std::bad_alloc. Other threads (a test server's) are not
// limited.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t bytes);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

}  // namespace prelume::test
