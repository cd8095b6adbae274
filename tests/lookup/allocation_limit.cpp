/*
 * Keeps a byte limit for each thread, which the scope object sets and clears and the replaced
 * operator new checks. The limit applies to a single request, not to a running total.
 */
#include "tests/lookup/allocation_limit.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t limit = 0;  // 0: none

}  // namespace

namespace prelume::test {

AllocationLimit::AllocationLimit(std::size_t bytes) { limit = bytes; }
AllocationLimit::~AllocationLimit() { limit = 0; }

}  // namespace prelume::test

void* operator new(std::size_t size) {
    if (limit != 0 && size > limit) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
