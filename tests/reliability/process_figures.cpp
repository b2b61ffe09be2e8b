#include "process_figures.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <malloc.h>

#include <cstdio>

namespace reliability {
namespace {

// Wine's GetProcessHandleCount always reports 0, so the handles are also
// counted by asking about every handle value the process can have been
// given: multiples of 4, handed out lowest first.
unsigned long ProbeHandles() {
    constexpr ULONG_PTR kHandleValuesChecked = 1u << 16;
    unsigned long open = 0;
    for (ULONG_PTR value = 4; value < kHandleValuesChecked; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
    }
    return open;
}

// Takes every free thread-local-storage index and gives them all back. A
// process has a fixed number of them (1088 under Wine), so one lost per
// load of a DLL ends in a failed load.
unsigned long CountFreeTlsIndexes() {
    constexpr unsigned long kMostCounted = 4096;
    static DWORD taken[kMostCounted];
    unsigned long count = 0;
    while (count < kMostCounted) {
        const DWORD index = TlsAlloc();
        if (index == TLS_OUT_OF_INDEXES) break;
        taken[count++] = index;
    }
    for (unsigned long i = 0; i < count; ++i) TlsFree(taken[i]);
    return count;
}

}  // namespace

ProcessFigures SampleProcess() {
    ProcessFigures figures;
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) figures.handles = handles;
    figures.probedHandles = ProbeHandles();
    figures.freeTlsIndexes = CountFreeTlsIndexes();

    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        figures.workingSet = memory.WorkingSetSize;
        figures.privateBytes = memory.PagefileUsage;
    }

    _HEAPINFO entry{};
    entry._pentry = nullptr;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag != _USEDENTRY) continue;
        figures.heapInUse += entry._size;
        ++figures.heapBlocks;
    }
    return figures;
}

std::string DescribeChange(const char* name, unsigned long long start, unsigned long long end) {
    char text[160];
    std::snprintf(text, sizeof text, "%s start %llu end %llu (change %+lld)", name, start, end,
                  static_cast<long long>(end) - static_cast<long long>(start));
    return text;
}

}  // namespace reliability
