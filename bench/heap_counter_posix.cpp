// Counts heap allocations on Linux: the benchmark's own malloc, calloc and
// realloc take the place of the C library's in the whole process (the
// shared library's operator new calls them too) and count once counting is
// switched on.
#include <cstddef>
#include <cstdint>

#include "heap_counter.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {
std::uint64_t allocations = 0;
bool counting = false;
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    if (counting) ++allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    if (counting) ++allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    if (counting) ++allocations;
    return __libc_realloc(block, size);
}
}

int InstallHeapCounter() {
    counting = true;
    return 1;
}

std::uint64_t HeapAllocationCount() {
    return allocations;
}
