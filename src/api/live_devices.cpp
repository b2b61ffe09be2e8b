#include "api/live_devices.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "api/lock.h"

// What a handle points to: the device and what lets one call at a time
// through to it.
class CLiveDevice {
public:
    explicit CLiveDevice(int portNumber) : device(portNumber) {}

    CDevice device;
    // Held by a call from start to end, and by the release while it closes.
    CLock callLock;
    // The registry's hold while the handle is live, plus one for each call
    // that found the handle and has not ended yet. Guarded by the registry's
    // lock; the last to let go deletes the device.
    int holds = 1;
    // Set by the release under callLock: calls still waiting are refused.
    bool released = false;
};

namespace {

using Key = std::uintptr_t;

// The live handles as numbers, sorted. The array grows at creation and is
// given back when the last device is released, so that a call never
// allocates and an unload finds nothing left. malloc, not new[]: the
// runtime's array forms of new would bring its exception support into the
// DLL (see allocation.cpp).
CLock registryLock;
Key* liveKeys = nullptr;
std::size_t liveCount = 0;
std::size_t liveCapacity = 0;

Key KeyOf(const void* handle) {
    return reinterpret_cast<Key>(handle);
}

Key* Position(Key key) {
    return std::lower_bound(liveKeys, liveKeys + liveCount, key);
}

// Call with registryLock held.
CLiveDevice* FindLive(Key key) {
    if (liveCount == 0) return nullptr;
    const Key* position = Position(key);
    if (position == liveKeys + liveCount || *position != key) return nullptr;
    return reinterpret_cast<CLiveDevice*>(key);
}

// Call with registryLock held. False when no memory could be had.
bool InsertLive(Key key) {
    if (liveCount == liveCapacity) {
        const std::size_t capacity = liveCapacity == 0 ? 8 : liveCapacity * 2;
        void* grown = std::realloc(liveKeys, capacity * sizeof(Key));
        if (grown == nullptr) return false;
        liveKeys = static_cast<Key*>(grown);
        liveCapacity = capacity;
    }
    Key* position = Position(key);
    std::copy_backward(position, liveKeys + liveCount, liveKeys + liveCount + 1);
    *position = key;
    ++liveCount;
    return true;
}

// Call with registryLock held. The device behind a live key, which is no
// longer live afterwards; nullptr for any other key.
CLiveDevice* RemoveLive(Key key) {
    CLiveDevice* live = FindLive(key);
    if (live == nullptr) return nullptr;
    Key* position = Position(key);
    std::copy(position + 1, liveKeys + liveCount, position);
    if (--liveCount == 0) {
        std::free(liveKeys);
        liveKeys = nullptr;
        liveCapacity = 0;
    }
    return live;
}

void LetGo(CLiveDevice* live) {
    bool last = false;
    {
        CLockGuard guard(registryLock);
        last = --live->holds == 0;
    }
    if (last) delete live;
}

}  // namespace

TORVIQ_HANDLE CreateLiveDevice(int portNumber) {
    CLiveDevice* live = new (std::nothrow) CLiveDevice(portNumber);
    if (live == nullptr) return nullptr;
    bool inserted = false;
    {
        CLockGuard guard(registryLock);
        inserted = InsertLive(KeyOf(live));
    }
    if (!inserted) {
        delete live;
        return nullptr;
    }
    return reinterpret_cast<TORVIQ_HANDLE>(live);
}

bool ReleaseLiveDevice(TORVIQ_HANDLE handle) {
    CLiveDevice* live = nullptr;
    {
        CLockGuard guard(registryLock);
        live = RemoveLive(KeyOf(handle));
    }
    if (live == nullptr) return false;
    {
        // No new call finds the handle now; this waits for the one under way.
        CLockGuard guard(live->callLock);
        live->released = true;
        live->device.ClosePort();
    }
    LetGo(live);
    return true;
}

CDeviceCall::CDeviceCall(TORVIQ_HANDLE handle) {
    CLiveDevice* found = nullptr;
    {
        CLockGuard guard(registryLock);
        found = FindLive(KeyOf(handle));
        if (found != nullptr) ++found->holds;
    }
    if (found == nullptr) return;
    found->callLock.Acquire();
    if (found->released) {
        found->callLock.Release();
        LetGo(found);
        return;
    }
    live = found;
}

CDeviceCall::~CDeviceCall() {
    if (live == nullptr) return;
    live->callLock.Release();
    LetGo(live);
}

CDevice* CDeviceCall::operator->() const {
    return &live->device;
}
