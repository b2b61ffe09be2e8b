// The devices behind the handles that TORVIQ_CreateDevice has handed out and
// TORVIQ_ReleaseDevice has not taken back, and the one call at a time that
// each of them admits.
//
// A handle is a number, one more for each device made, never one handed out
// before in the process: a released handle stays refused for good, however
// many devices come after it. It is checked against the table of live ones
// and never read through, so a wild or released handle is refused without
// touching memory that is not the library's.
//
// Calls on a device queue and get it in the order they came. A release
// takes the handle out of the table, refuses every call still queued at
// once and waits only for the call under way. Calls on different devices
// never wait for each other. A call never waits for itself: one made from
// a signal handler or a callback on a thread that is already inside a call
// on that device is refused. A thread that ends inside a call (POSIX
// defers a pthread_cancel to the call's end; Win32 cannot defer
// TerminateThread) does not hold its device for good: a waiting call or
// release looks for the holder's end every 20 ms. In the child of a fork,
// every device inherited from the parent is refused at once (its release
// only forgets it): its calls and its port belong to the parent.
#pragma once

#include <cstdint>

#include "api/call_thread.h"
#include "device/call_cause.h"
#include "device/device.h"
#include "torviq_dll.h"

class CLiveDevice;

// A new live device for the port; nullptr when no memory could be had.
TORVIQ_HANDLE CreateLiveDevice(int portNumber);
// Takes a live handle back: refuses the calls queued on it, waits for the
// call under way to end, closes the port; true. Nothing for any other
// handle: false.
bool ReleaseLiveDevice(TORVIQ_HANDLE handle);

// A call this thread is inside, and the one it was made from, if any.
struct CallFrame {
    std::uintptr_t key;
    const CallFrame* outer;
};

// One export's use of the device behind a handle. Once constructed, either
// the handle was refused (Admitted() is false) or the call is the only one on
// its device until the object goes out of scope.
class CDeviceCall {
public:
    explicit CDeviceCall(TORVIQ_HANDLE handle);
    ~CDeviceCall();
    CDeviceCall(const CDeviceCall&) = delete;
    CDeviceCall& operator=(const CDeviceCall&) = delete;

    bool Admitted() const { return live != nullptr; }
    // Why the call was refused: a device a forked child inherited, or a
    // handle not live here (or one this thread's own call holds).
    CallCause Refusal() const { return refusal; }
    CDevice* operator->() const;
    CDevice& operator*() const { return *operator->(); }

private:
    // First, so that it covers the whole call (it does nothing on Win32).
    [[maybe_unused]] CCallScope scope;
    CallFrame frame;
    // Past the check for a call that would wait for itself.
    bool entered = false;
    CLiveDevice* live = nullptr;
    CallCause refusal = CallCause::kNotLive;
};
