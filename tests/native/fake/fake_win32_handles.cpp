// Fake Win32 handles, Sleep, the virtual clock and the last-error value.
#include <cstring>
#include <functional>
#include <utility>

#include "fake_state.h"

using namespace fake;
using namespace fake::detail;

namespace {

// An open handle on the port that forbids another opener, or any handle at
// all when the new opener asks for exclusive use.
bool PortIsHeld(const std::string& portName, bool wantExclusive) {
    for (const auto& [handle, record] : Current().handles) {
        // Closed records stay in the table, hence the test of open. Dead handles count as well: a
        // port unplugged and plugged in again can stay refused until the old handle is closed.
        if (record.open && record.kind == HandleRecord::Kind::Port && record.portName == portName &&
            (wantExclusive || record.exclusive)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// A pause set before the previous one was taken replaces it.
void fake::PauseNextWait(std::function<void()> pause) {
    // The guard needs a name: an unnamed temporary would let go of the lock at the end of this
    // statement.
    const PlatformCall entered;
    Current().pauseBeforeWait = std::move(pause);
}

extern "C" {

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    const PlatformCall entered;
    Call call{"CreateFileA"};
    call.text = fileName != nullptr ? fileName : "";
    call.args = {desiredAccess,       shareMode,          Address(securityAttributes),
                 creationDisposition, flagsAndAttributes, Address(templateFile)};
    DWORD error = 0;
    // Rules come before all other checks, so they also fail an open that would have been refused
    // anyway, and opens of trace files made through this function.
    if (ShouldFail("CreateFileA", &error)) return Failed(call, error, INVALID_HANDLE_VALUE);
    // The disposition, not the name, tells a trace file from a port.
    if (creationDisposition == OPEN_ALWAYS) return OpenFile(std::move(call));
    const Port* port = FindPort(call.text);
    if (port == nullptr || !port->present) {
        return Failed(call, ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    // Checked before the new record exists, so the opener cannot collide with itself. Share mode 0
    // asks for a port with no open handle at all.
    if (!port->ignoresShareMode && PortIsHeld(call.text, shareMode == 0)) {
        return Failed(call, ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    if ((flagsAndAttributes & kFileFlagOverlapped) != 0) {
        Violation("CreateFileA of a port for overlapped I/O, which the fake does not model");
        return Failed(call, static_cast<DWORD>(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE);
    }
    HandleRecord record;
    record.kind = HandleRecord::Kind::Port;
    record.portName = call.text;
    record.exclusive = shareMode == 0;
    return Logged(call, NewHandle(record));
}

BOOL CloseHandle(HANDLE object) {
    if (object == ThreadHandle()) return TRUE;  // see fake_win32_locks.cpp
    const PlatformCall entered;
    Call call{"CloseHandle", object};
    DWORD error = 0;
    // A failure by rule leaves the handle open, so it still shows in OpenHandleCount.
    if (ShouldFail("CloseHandle", &error)) return Failed(call, error, FALSE);
    auto found = Current().handles.find(object);
    if (found == Current().handles.end()) {
        Violation("CloseHandle of a handle that was never opened");
        return Failed(call, kErrorInvalidHandle, FALSE);
    }
    HandleRecord& record = found->second;
    // The record outlives the close, which is what separates a second close from a handle never
    // opened.
    if (!record.open) {
        Violation("CloseHandle of a handle that is already closed");
        return Failed(call, kErrorInvalidHandle, FALSE);
    }
    // Noted only; the close still goes ahead.
    if (record.heldReads > 0) Violation("CloseHandle while a read on it is under way");
    record.open = false;
    Current().closedHandles.push_back(object);
    return Logged(call, TRUE);
}

void Sleep(DWORD milliseconds) {
    const PlatformCall entered;
    Call call{"Sleep"};
    call.args = {milliseconds};
    // Widened before multiplying, since from 4294968 ms on the product no longer fits 32 bits.
    // Whatever falls due during the sleep is delivered before it returns.
    AdvanceTo(Current().nowMicros + std::int64_t{milliseconds} * 1000);
    Log(std::move(call));
}

BOOL SwitchToThread(void) {
    const PlatformCall entered;
    return Logged(Call{"SwitchToThread"}, FALSE);  // no other thread was ready
}

DWORD GetLastError(void) {
    const PlatformCall entered;
    // Reading the value neither clears nor changes it, though the read itself appears in the log.
    return Logged(Call{"GetLastError"}, Current().lastError);
}

// Not logged: the library sets it as each export returns, which no test of
// the calls it makes on a port needs to see.
void SetLastError(DWORD error) {
    const PlatformCall entered;
    Current().lastError = error;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    const PlatformCall entered;
    // The division is done in integers, so the frequency has to be a whole multiple of 1000000 for
    // the counter to agree with it. A frequency of 10000000 would give 10 ticks per microsecond.
    // Reading the counter does not move the clock.
    count->QuadPart = Current().nowMicros * (kCounterFrequency / 1000000);
    return Logged(Call{"QueryPerformanceCounter"}, TRUE);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    const PlatformCall entered;
    frequency->QuadPart = kCounterFrequency;
    return Logged(Call{"QueryPerformanceFrequency"}, TRUE);
}

}  // extern "C"

namespace fake {

// Lets a test read the value without adding a GetLastError call to the log it is checking.
DWORD LastError() {
    const detail::PlatformCall entered;
    return detail::Current().lastError;
}

}  // namespace fake
