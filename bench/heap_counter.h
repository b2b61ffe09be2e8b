// Counts the heap allocations that torviq_dll.dll makes: its imports of the
// C runtime's and the system's allocation functions are redirected, in the
// DLL's import address table, to wrappers that count and pass the call on.
#pragma once

#include <cstdint>

// Installs the counting wrappers into the loaded torviq_dll.dll. Returns
// the number of import entries redirected (0: nothing could be counted).
int InstallHeapCounter();

// Allocations counted since the start.
std::uint64_t HeapAllocationCount();
