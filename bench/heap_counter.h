// Counts the heap allocations that the library makes. Windows
// (heap_counter.cpp): torviq_dll.dll's imports of the C runtime's and the
// system's allocation functions are redirected, in the DLL's import address
// table, to wrappers that count and pass the call on. POSIX
// (heap_counter_posix.cpp): the process's malloc, calloc and realloc are
// replaced, so every allocation of the process counts.
#pragma once

#include <cstdint>

// Starts counting (Windows: installs the wrappers into the loaded DLL).
// Returns the number of entries redirected, 1 on POSIX (0: nothing could be
// counted).
int InstallHeapCounter();

// Allocations counted since the start.
std::uint64_t HeapAllocationCount();
