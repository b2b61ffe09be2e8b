// Handles used as applications misuse them, for the tests of how the
// library copes: the handles passed by mistake (small numbers, all ones, a
// pointer to bytes that could pass for a device, handles released once or
// twice), and a run of calls from one of several threads on one handle.
#ifndef TORVIQ_TESTS_HANDLE_MISUSE_H
#define TORVIQ_TESTS_HANDLE_MISUSE_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "torviq_dll.h"

namespace handle_misuse {

// Bytes that could pass for a device: every word points back into the block.
// A call that writes through a handle to it shows as a change of the block.
struct JunkBlock {
    std::uintptr_t words[64];
};
inline JunkBlock junk;

struct MisusedHandle {
    const char* name;
    // Makes the handle; whatever port it used is free again afterwards.
    std::function<TORVIQ_HANDLE()> make;
};
inline void PrintTo(const MisusedHandle& handle, std::ostream* os) {
    *os << handle.name;
}

// `device` makes a device, which the released handles are released from.
inline std::vector<MisusedHandle> MisusedHandles(std::function<TORVIQ_HANDLE()> device) {
    auto released = [device](int releases) {
        return [device, releases] {
            TORVIQ_HANDLE handle = device();
            for (int i = 0; i < releases; ++i) TORVIQ_ReleaseDevice(handle);
            return handle;
        };
    };
    return {
        {"One", [] { return reinterpret_cast<TORVIQ_HANDLE>(std::uintptr_t{1}); }},
        {"AllOnes32", [] { return reinterpret_cast<TORVIQ_HANDLE>(std::uintptr_t{0xFFFFFFFFu}); }},
        {"AllOnes", [] { return reinterpret_cast<TORVIQ_HANDLE>(~std::uintptr_t{0}); }},
        {"JunkBytes",
         [] {
             for (std::uintptr_t& word : junk.words) word = reinterpret_cast<std::uintptr_t>(&junk);
             return reinterpret_cast<TORVIQ_HANDLE>(&junk);
         }},
        {"Released", released(1)},
        {"ReleasedTwice", released(2)},
    };
}

// Reads module `address`'s record `calls` times through `device`; returns
// how many calls did not give RESULT_OK with the record that `isOwnRecord`
// accepts for that module.
inline int CallsWithoutTheirOwnRecord(TORVIQ_HANDLE device, int address, int calls,
                                      bool (*isOwnRecord)(const DeviceInfo&, int)) {
    int wrong = 0;
    for (int i = 0; i < calls; ++i) {
        DeviceInfo info{};
        if (TORVIQ_GetDeviceInfo(device, address, &info) != RESULT_OK ||
            !isOwnRecord(info, address)) {
            ++wrong;
        }
    }
    return wrong;
}

}  // namespace handle_misuse

#endif  // TORVIQ_TESTS_HANDLE_MISUSE_H
