// Fake Win32 communications functions on fake ports; what their reads and
// writes do is in fake_port_io.cpp.
#include <cstring>
#include <functional>

#include "fake_state.h"

using namespace fake;
using namespace fake::detail;

namespace {

constexpr DWORD kErrorInvalidParameter = 87;

// The port behind `file`, or nullptr after noting the misuse.
Port* PortFor(const char* function, HANDLE file) {
    Port* port = PortOf(file);
    // The note goes into Violations, which FakePlatformTest expects to be empty at TearDown, so
    // misuse fails the test even if the library handles the error.
    if (port == nullptr) Violation(std::string(function) + " on a handle that is not an open port");
    return port;
}

// Runs the pause of PauseNextWait before a read that can wait, outside the
// platform's lock; the handle counts the read as held meanwhile.
void HoldIfAsked(HANDLE file) {
    std::function<void()> pause;
    {
        // Locked only while the pause is looked up and taken. The block ends before pause() runs,
        // so the pause may block or let other threads call the platform.
        const PlatformCall entered;
        HandleRecord* record = OpenRecord(file);
        const Port* port = PortOf(file);
        // A read that would return at once leaves the pause in place for a later read that can
        // wait. So does one on a handle that is not an open port.
        if (record == nullptr || port == nullptr || ReadsReturnAtOnce(TimeoutsOf(*port))) return;
        pause = TakePause();
        if (!pause) return;
        // Raised under the lock before the pause starts, so a CloseHandle made during the pause
        // sees the read and notes a violation.
        ++record->heldReads;
    }
    pause();
    const PlatformCall entered;
    // Looked up afresh under a new lock, since other calls may have changed the handles meanwhile.
    // A handle closed during the pause still has its record, so the count comes back down.
    --Current().handles[file].heldReads;
}

// The port that a ReadFile or WriteFile may use, or nullptr with the call
// logged as failed (by a rule of FailCall, or as misuse).
Port* PortForTransfer(const Call& call, const OVERLAPPED* overlapped) {
    DWORD error = 0;
    // Asked before the handle is checked, so misused calls count towards a rule's occurrence too,
    // and a rule that matches hides the misuse.
    if (ShouldFail(call.name.c_str(), &error)) {
        Failed(call, error, FALSE);
        return nullptr;
    }
    Port* port = PortFor(call.name.c_str(), call.handle);
    if (port == nullptr) {
        Failed(call, kErrorInvalidHandle, FALSE);
        return nullptr;
    }
    if (overlapped != nullptr) {
        // The port's transfers finish before they return, so an OVERLAPPED is refused before any
        // byte moves or the clock advances.
        Violation(call.name + " with an OVERLAPPED on a port, which is synchronous");
        Failed(call, kErrorInvalidParameter, FALSE);
        return nullptr;
    }
    return port;
}

}  // namespace

extern "C" {

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    const PlatformCall entered;
    Call call{"SetCommTimeouts", file};
    // Read before any check, so that a failed call is logged with its arguments too; timeouts must
    // therefore not be null.
    call.args = {timeouts->ReadIntervalTimeout, timeouts->ReadTotalTimeoutMultiplier,
                 timeouts->ReadTotalTimeoutConstant, timeouts->WriteTotalTimeoutMultiplier,
                 timeouts->WriteTotalTimeoutConstant};
    DWORD error = 0;
    if (ShouldFail("SetCommTimeouts", &error)) return Failed(call, error, FALSE);
    Port* port = PortFor("SetCommTimeouts", file);
    if (port == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
    // The last entry is the one in force, see TimeoutsOf. A call that failed above adds nothing,
    // so the earlier time-outs go on applying.
    port->timeoutsSet.push_back(*timeouts);
    return Logged(call, TRUE);
}

BOOL GetCommState(HANDLE file, LPDCB dcb) {
    const PlatformCall entered;
    Call call{"GetCommState", file};
    call.args = {dcb->DCBlength};
    DWORD error = 0;
    if (ShouldFail("GetCommState", &error)) return Failed(call, error, FALSE);
    Port* port = PortFor("GetCommState", file);
    if (port == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
    *dcb = port->reportedDcb;
    return Logged(call, TRUE);
}

BOOL SetCommState(HANDLE file, LPDCB dcb) {
    const PlatformCall entered;
    Call call{"SetCommState", file};
    call.args = {dcb->BaudRate, dcb->ByteSize, dcb->Parity, dcb->StopBits};
    DWORD error = 0;
    if (ShouldFail("SetCommState", &error)) return Failed(call, error, FALSE);
    Port* port = PortFor("SetCommState", file);
    if (port == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
    // Only recorded: GetCommState goes on answering with reportedDcb, not with what was set here.
    port->dcbsSet.push_back(*dcb);
    return Logged(call, TRUE);
}

BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue) {
    const PlatformCall entered;
    Call call{"SetupComm", file};
    call.args = {inQueue, outQueue};
    DWORD error = 0;
    if (ShouldFail("SetupComm", &error)) return Failed(call, error, FALSE);
    Port* port = PortFor("SetupComm", file);
    if (port == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
    // Kept for tests to inspect; the sizes do not limit how many bytes the port can queue.
    port->queueSizesSet.emplace_back(inQueue, outQueue);
    return Logged(call, TRUE);
}

BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT stat) {
    const PlatformCall entered;
    Call call{"ClearCommError", file};
    call.args = {Address(errors), Address(stat)};
    DWORD error = 0;
    if (ShouldFail("ClearCommError", &error)) return Failed(call, error, FALSE);
    Port* port = PortFor("ClearCommError", file);
    if (port == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
    // Checked after PortFor, which accepts a dead handle: an unplugged port is an error the
    // library has to handle, not misuse, so no violation is noted.
    if (IsDeadPort(file)) return Failed(call, kErrorNotReady, FALSE);
    if (errors != nullptr) *errors = 0;
    if (stat != nullptr) {
        std::memset(stat, 0, sizeof *stat);
        // Counts bytes that have arrived, not those still scheduled. Asking does not move the
        // clock, so a loop that only polls here sees no new bytes until something else, such as
        // Sleep, lets time pass.
        stat->cbInQue = static_cast<DWORD>(port->received.size());
    }
    return Logged(call, TRUE);
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    const PlatformCall entered;
    Call call{"PurgeComm", file};
    call.args = {flags};
    DWORD error = 0;
    if (ShouldFail("PurgeComm", &error)) return Failed(call, error, FALSE);
    Port* port = PortFor("PurgeComm", file);
    if (port == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
    // Under Wine the purge of a dead line succeeds; it finds nothing to drop.
    if (IsDeadPort(file)) return Logged(call, TRUE);
    // Only the receive queue can be purged; other flags are logged without effect. The dropped
    // bytes move to purged, and scheduled ones still arrive later.
    if ((flags & PURGE_RXCLEAR) != 0) {
        port->purged.insert(port->purged.end(), port->received.begin(), port->received.end());
        port->received.clear();
    }
    return Logged(call, TRUE);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    // Must come before the lock below: the mutex is recursive, so an inner release would leave it
    // held by this thread and the pause would run with other threads shut out. It also means the
    // read is counted, checked and logged only after the pause, with the handle as it is by then.
    HoldIfAsked(file);
    const PlatformCall entered;
    Call call{"ReadFile", file};
    call.args = {bytesToRead, Address(buffer), Address(bytesRead), Address(overlapped)};
    Port* port = PortForTransfer(call, overlapped);
    // PortForTransfer has already logged the failure and set the error, so nothing more is logged
    // here.
    if (port == nullptr) return FALSE;
    return ReadFromPort(std::move(call), *port, *OpenRecord(file), static_cast<BYTE*>(buffer),
                        bytesToRead, bytesRead);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    const PlatformCall entered;
    Call call{"WriteFile", file};
    call.args = {bytesToWrite, Address(bytesWritten), Address(overlapped)};
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    // Copied before any check, so the log shows the bytes of a failed write as well. WriteToPort
    // takes what it sends from this copy.
    call.data.assign(bytes, bytes + bytesToWrite);
    HandleRecord* record = OpenRecord(file);
    // Files and standard error branch off before PortForTransfer, which would note them as misuse
    // and refuse their OVERLAPPED.
    if (record != nullptr && (record->kind == HandleRecord::Kind::File ||
                              record->kind == HandleRecord::Kind::StandardError)) {
        return WriteToFile(std::move(call), *record, bytesWritten, overlapped);
    }
    Port* port = PortForTransfer(call, overlapped);
    if (port == nullptr) return FALSE;
    // record cannot be null here: PortForTransfer returns a port only for an open port handle.
    return WriteToPort(std::move(call), *port, *record, bytesWritten);
}

}  // extern "C"
