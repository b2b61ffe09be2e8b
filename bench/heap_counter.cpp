/*
 * Walks the import tables of the loaded torviq_dll.dll and points its allocation entries at
 * wrappers that add one to a shared counter and then call the saved original. Each wrapper depends
 * on the pointer that Redirect stored for it. Only this module's entries change, so a HeapAlloc
 * made inside the C runtime's malloc is not counted a second time.
 */
#include "heap_counter.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

std::uint64_t allocations = 0;

using MallocFunction = void*(__cdecl*)(size_t);
using CallocFunction = void*(__cdecl*)(size_t, size_t);
using ReallocFunction = void*(__cdecl*)(void*, size_t);
using HeapAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFunction = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);

MallocFunction originalMalloc = nullptr;
CallocFunction originalCalloc = nullptr;
ReallocFunction originalRealloc = nullptr;
HeapAllocFunction originalHeapAlloc = nullptr;
HeapReAllocFunction originalHeapReAlloc = nullptr;

// The wrappers count requests, not successes: a call that returns null has been counted too. Each
// must keep the signature and calling convention of the function it replaces, because the DLL
// calls it through the same entry.
void* __cdecl CountedMalloc(size_t size) {
    ++allocations;
    return originalMalloc(size);
}
void* __cdecl CountedCalloc(size_t count, size_t size) {
    ++allocations;
    return originalCalloc(count, size);
}
// A realloc counts as one allocation whether the block grows, shrinks or stays in place.
void* __cdecl CountedRealloc(void* block, size_t size) {
    ++allocations;
    return originalRealloc(block, size);
}
LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    ++allocations;
    return originalHeapAlloc(heap, flags, size);
}
LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    ++allocations;
    return originalHeapReAlloc(heap, flags, block, size);
}

// Replaces one import address table entry, keeping the original.
template <typename Function>
void Redirect(ULONG_PTR* entry, Function wrapper, Function* original) {
    // Import entries may lie in read-only memory, so the page is made writable for the exchange.
    // The original is saved before the entry changes; otherwise a call arriving in between would
    // go through a null pointer.
    DWORD protection = 0;
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
    *original = reinterpret_cast<Function>(*entry);
    *entry = reinterpret_cast<ULONG_PTR>(wrapper);
    // The old protection is put back; the last argument is reused because VirtualProtect requires
    // somewhere to write the previous value.
    VirtualProtect(entry, sizeof *entry, protection, &protection);
}

// Names must match exactly. For other imports it returns false and leaves the entry as it was.
bool RedirectByName(const char* name, ULONG_PTR* entry) {
    if (std::strcmp(name, "malloc") == 0) {
        Redirect(entry, &CountedMalloc, &originalMalloc);
    } else if (std::strcmp(name, "calloc") == 0) {
        Redirect(entry, &CountedCalloc, &originalCalloc);
    } else if (std::strcmp(name, "realloc") == 0) {
        Redirect(entry, &CountedRealloc, &originalRealloc);
    } else if (std::strcmp(name, "HeapAlloc") == 0) {
        Redirect(entry, &CountedHeapAlloc, &originalHeapAlloc);
    } else if (std::strcmp(name, "HeapReAlloc") == 0) {
        Redirect(entry, &CountedHeapReAlloc, &originalHeapReAlloc);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Call this once, after the DLL is loaded: a second pass would save the wrappers as the originals,
// and they would then call themselves without end.
int InstallHeapCounter() {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA("torviq_dll.dll"));
    if (base == nullptr) return 0;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The module handle is the image's base address, and the offsets in its headers are relative
    // to it.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int redirected = 0;
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         module->Name != 0; ++module) {
        // The loader overwrites the FirstThunk table with addresses, while OriginalFirstThunk
        // still leads to the names, so the two are walked in step.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (RedirectByName(reinterpret_cast<const char*>(byName->Name),
                               reinterpret_cast<ULONG_PTR*>(&addresses->u1.Function))) {
                ++redirected;
            }
        }
    }
    return redirected;
}

std::uint64_t HeapAllocationCount() {
    return allocations;
}
