#include "api/live_devices.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "api/lock.h"

namespace {

using Key = std::uintptr_t;

// How long a waiting call waits before it looks whether the device's holder
// is still there (Win32 only: see call_thread.h).
constexpr unsigned kHolderLookMs = 20;
// The first handle handed out; each later one is the next number. A value
// that is not an address, so that no handle can be mistaken for one.
constexpr Key kFirstHandle = 0x10000;

}  // namespace

// What a handle stands for: the device, and who may use it now.
class CLiveDevice {
public:
    CLiveDevice(int portNumber, unsigned processImage)
        : device(portNumber), processImage(processImage) {}

    CDevice device;
    // All fields below are guarded by the table's lock.
    // Woken whenever the device is let go or released.
    CCondition turn;
    // The process image the device was made in: a forked child's number
    // differs, and it refuses every inherited device.
    const unsigned processImage;
    // The table's hold while the handle is live, plus one for each call that
    // found the handle and has not ended yet; the last to let go deletes the
    // device.
    int holds = 1;
    // Calls queue by ticket: each takes the next, and the device goes to
    // them in that order.
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;
    // Whether a call (or the release) holds the device now, which thread,
    // and the number of that hold, one more for each.
    bool busy = false;
    ThreadNumber holder = 0;
    unsigned long long holdNumber = 0;
    // Set once the release has begun: every call still queued is refused.
    bool released = false;
};

namespace {

struct Entry {
    Key key;
    CLiveDevice* live;
};

// The live handles with their devices, sorted by handle: handles only grow,
// so a new one goes at the end. The array grows at creation and is given
// back when the last device is released, so that a call never allocates and
// an unload finds nothing left. malloc, not new[]: the runtime's array forms
// of new would bring its exception support into the DLL (see
// allocation.cpp). The lock is held only to look a handle up, to queue a
// call or to let it go, never while a call uses its device: calls on
// different devices never wait for each other.
CLock tableLock;
Entry* entries = nullptr;
std::size_t liveCount = 0;
std::size_t capacity = 0;
Key nextHandle = kFirstHandle;
// One more in each child of a fork (POSIX).
unsigned processImage = 0;

#if defined(TORVIQ_POSIX_LINK)
// A signal handler may run amid any of this thread's code, the table's
// upkeep and a queued wait included. So the calls this thread is inside
// (innermost first) and whether it holds or is taking the table's lock are
// kept per thread, and read before any lock is taken.
thread_local const CallFrame* innermostCall = nullptr;
thread_local bool holdsTable = false;

bool AmidTableUpkeep() {
    return holdsTable;
}
bool IsInside(Key key) {
    for (const CallFrame* frame = innermostCall; frame != nullptr; frame = frame->outer) {
        if (frame->key == key) return true;
    }
    return false;
}
void MarkTableHeld(bool held) {
    holdsTable = held;
}
#else
// Win32 runs no handler amid a thread's code: a callback on the thread can
// only come from inside a call that holds its device (see HoldsItself).
// Thread-local storage would cost the DLL a TLS index at each load.
bool AmidTableUpkeep() {
    return false;
}
bool IsInside(Key) {
    return false;
}
void MarkTableHeld(bool) {}
#endif

// Call with the table's lock held: whether the device is held by a call of
// this very thread, which a call of its own would wait for for ever.
bool HoldsItself(const CLiveDevice* live) {
    return live->busy && live->holder == CurrentThreadNumber();
}

// The table's lock, marked as held by this thread from before it is taken
// until after it is let go.
class CTableGuard {
public:
    CTableGuard() {
        MarkTableHeld(true);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        tableLock.Acquire();
    }
    ~CTableGuard() {
        tableLock.Release();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        MarkTableHeld(false);
    }
    CTableGuard(const CTableGuard&) = delete;
    CTableGuard& operator=(const CTableGuard&) = delete;
};

Key KeyOf(const void* handle) {
    return reinterpret_cast<Key>(handle);
}

Entry* Position(Key key) {
    return std::lower_bound(entries, entries + liveCount, key,
                            [](const Entry& entry, Key wanted) { return entry.key < wanted; });
}

// Call with the table's lock held.
CLiveDevice* FindLive(Key key) {
    const Entry* position = Position(key);
    if (position == entries + liveCount || position->key != key) return nullptr;
    return position->live;
}

// Call with the table's lock held. The new device's handle, or 0 when no
// memory could be had or the numbers have run out.
Key InsertLive(CLiveDevice* live) {
    if (nextHandle == 0) return 0;
    if (liveCount == capacity) {
        const std::size_t grownCapacity = capacity == 0 ? 8 : capacity * 2;
        void* grown = std::realloc(entries, grownCapacity * sizeof(Entry));
        if (grown == nullptr) return 0;
        entries = static_cast<Entry*>(grown);
        capacity = grownCapacity;
    }
    const Key key = nextHandle++;
    entries[liveCount++] = Entry{key, live};
    return key;
}

// Call with the table's lock held. The device behind a live key, which is no
// longer live afterwards; nullptr for any other key.
CLiveDevice* RemoveLive(Key key) {
    Entry* position = Position(key);
    if (position == entries + liveCount || position->key != key) return nullptr;
    CLiveDevice* live = position->live;
    std::copy(position + 1, entries + liveCount, position);
    if (--liveCount == 0) {
        std::free(entries);
        entries = nullptr;
        capacity = 0;
    }
    return live;
}

// Call with the table's lock held.
void Take(CLiveDevice* live) {
    live->busy = true;
    live->holder = CurrentThreadNumber();
    ++live->holdNumber;
}

// Call with the table's lock held. True when the device is to be deleted.
bool LetGo(CLiveDevice* live) {
    live->turn.WakeAll();
    return --live->holds == 0;
}

// Call with the table's lock held, which the wait lets go meanwhile. Waits
// until the device is free and, when `ticket` is given, the call with it is
// the first in the queue; false when the device is released meanwhile. A
// holder that has ended without letting go is let go on its behalf; so is
// the turn of a call that never comes to take it.
bool AwaitTurn(CLiveDevice* live, const std::uint64_t* ticket, bool stopAtRelease) {
    CHolderWatch watch;
    auto mayTake = [&] { return !live->busy && (ticket == nullptr || *ticket <= live->serving); };
    while (!(stopAtRelease && live->released) && !mayTake()) {
        const unsigned long long holdBefore = live->holdNumber;
        if (live->turn.Wait(tableLock, kHolderLookMs)) continue;
        if (live->busy) {
            if (watch.HolderEnded(live->holder, live->holdNumber)) {
                live->busy = false;
                --live->holds;  // the hold of the call that ended
                live->turn.WakeAll();
            }
        } else if (ticket != nullptr && live->holdNumber == holdBefore && live->serving < *ticket) {
            // The device stood free for a whole look while the call whose
            // turn it is did not come: it has ended while it waited.
            ++live->serving;
        }
    }
    return !(stopAtRelease && live->released);
}

#if defined(TORVIQ_POSIX_LINK)
void PrepareFork() {
    tableLock.Acquire();
}
void AfterForkInParent() {
    tableLock.Release();
}
// The child's only thread is the one that forked, and the table was whole
// at the fork: every device in it now belongs to the parent.
void AfterForkInChild() {
    ++processImage;
    tableLock.ResetInChild();
}
#endif

}  // namespace

TORVIQ_HANDLE CreateLiveDevice(int portNumber) {
    if (AmidTableUpkeep()) return nullptr;
#if defined(TORVIQ_POSIX_LINK)
    RegisterForkHandlers(PrepareFork, AfterForkInParent, AfterForkInChild);
#endif
    unsigned image = 0;
    {
        const CTableGuard guard;
        image = processImage;
    }
    CLiveDevice* live = new (std::nothrow) CLiveDevice(portNumber, image);
    if (live == nullptr) return nullptr;
    Key key = 0;
    {
        const CTableGuard guard;
        key = InsertLive(live);
    }
    if (key == 0) {
        delete live;
        return nullptr;
    }
    return reinterpret_cast<TORVIQ_HANDLE>(key);
}

bool ReleaseLiveDevice(TORVIQ_HANDLE handle) {
    [[maybe_unused]] const CCallScope scope;
    const Key key = KeyOf(handle);
    if (AmidTableUpkeep()) return false;  // a signal handler amid the table's upkeep
    bool inside = IsInside(key);
    CLiveDevice* live = nullptr;
    bool inherited = false;
    {
        const CTableGuard guard;
        live = RemoveLive(key);
        if (live == nullptr) return false;
        inherited = live->processImage != processImage;
    }
    // A device of the parent: no thread of the child is in it, its calls
    // are the parent's, and its link lets go of only the child's own
    // descriptor, leaving the line and the parent's hold on it alone.
    if (inherited) {
        delete live;
        return true;
    }
    {
        const CTableGuard guard;
        inside = inside || HoldsItself(live);
        live->released = true;
        live->turn.WakeAll();  // queued calls: refused at once
        // Called from a handler or callback amid a call on this device: the
        // call under way is this thread's own, so the release cannot wait
        // for it; the port closes as that call lets go of the device.
        if (inside) {
            --live->holds;  // never the last: the call under way holds one
            return true;
        }
        // Only the call under way, if any, can hold the device now.
        AwaitTurn(live, nullptr, false);
        Take(live);
    }
    live->device.ClosePort();
    bool last = false;
    {
        const CTableGuard guard;
        live->busy = false;
        last = LetGo(live);
    }
    if (last) delete live;
    return true;
}

CDeviceCall::CDeviceCall(TORVIQ_HANDLE handle) : frame{KeyOf(handle), nullptr} {
    // A handler or callback of a call on this device, on this thread, would
    // wait for itself.
    if (AmidTableUpkeep() || IsInside(frame.key)) return;
    entered = true;
#if defined(TORVIQ_POSIX_LINK)
    frame.outer = innermostCall;
    innermostCall = &frame;
#endif
    CLiveDevice* refused = nullptr;
    {
        const CTableGuard guard;
        CLiveDevice* found = FindLive(frame.key);
        if (found == nullptr) return;
        if (found->processImage != processImage) {
            refusal = CallCause::kNotOwned;
            return;
        }
        if (HoldsItself(found)) return;
        ++found->holds;
        const std::uint64_t ticket = found->nextTicket++;
        if (AwaitTurn(found, &ticket, true)) {
            Take(found);
            if (ticket == found->serving) ++found->serving;
            live = found;
            return;
        }
        // Released while the call waited.
        if (LetGo(found)) refused = found;
    }
    delete refused;
}

CDeviceCall::~CDeviceCall() {
    if (!entered) return;
    if (live != nullptr) {
        bool last = false;
        {
            const CTableGuard guard;
            live->busy = false;
            last = LetGo(live);
        }
        if (last) delete live;
    }
#if defined(TORVIQ_POSIX_LINK)
    innermostCall = frame.outer;
#endif
}

CDevice* CDeviceCall::operator->() const {
    return &live->device;
}
