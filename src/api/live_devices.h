// The devices behind the handles that TORVIQ_CreateDevice has handed out and
// TORVIQ_ReleaseDevice has not taken back, and the one call at a time that
// each of them admits.
//
// A handle is checked by its value alone, against a sorted array of the live
// ones: it is never read through, so a wild or released handle is refused
// without touching memory that is not the library's. The registry's lock is
// held only to look a handle up or to count a call in or out, never while a
// call waits for its device: calls on different devices never wait for each
// other. Each device has a lock of its own that a call holds from start to
// end; a release takes the handle out of the array first, then waits on that
// lock for the call under way. The device's memory goes once the last call
// that found it has ended, so that no waiting call locks freed memory.
#pragma once

#include "device/device.h"
#include "torviq_dll.h"

class CLiveDevice;

// A new live device for the port; nullptr when no memory could be had.
TORVIQ_HANDLE CreateLiveDevice(int portNumber);
// Takes a live handle back: waits for the call under way on it to end,
// closes the port and refuses every later call; true. Nothing for any other
// handle: false.
bool ReleaseLiveDevice(TORVIQ_HANDLE handle);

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
    CDevice* operator->() const;
    CDevice& operator*() const { return *operator->(); }

private:
    CLiveDevice* live = nullptr;
};
