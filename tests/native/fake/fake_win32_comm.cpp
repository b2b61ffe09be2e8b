// Fake Win32 communications functions and overlapped I/O on fake ports;
// the synchronous reads and writes are in fake_sync_port_io.cpp.
#include <algorithm>
#include <cstring>
#include <functional>

#include "fake_state.h"

using namespace fake;
using namespace fake::detail;

namespace {

constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorNotFound = 1168;

// The port behind `file`, or nullptr after noting the misuse.
Port* PortFor(const char* function, HANDLE file) {
    Port* port = PortOf(file);
    if (port == nullptr) Violation(std::string(function) + " on a handle that is not an open port");
    return port;
}

void SetSignalled(HANDLE event, bool signalled) {
    if (HandleRecord* record = OpenRecord(event)) record->signalled = signalled;
}

Completion TakeCompletion(std::deque<Completion>& next, Completion fallback) {
    if (next.empty()) return fallback;
    const Completion completion = next.front();
    next.pop_front();
    return completion;
}

// Registers a new operation on `overlapped`; false (after noting it) when the
// previous one there has not ended, which the platform does not allow.
bool BeginOperation(const char* function, OVERLAPPED* overlapped, Operation operation) {
    auto& operations = Current().operations;
    auto found = operations.find(overlapped);
    if (found != operations.end() && !found->second.Ended()) {
        Violation(std::string(function) + " on an OVERLAPPED whose last operation is in flight");
        return false;
    }
    if (OpenRecord(overlapped->hEvent) == nullptr) {
        Violation(std::string(function) + " on an OVERLAPPED without an open event");
    }
    SetSignalled(overlapped->hEvent, false);  // the platform resets it as the operation starts
    operations[overlapped] = std::move(operation);
    return true;
}

// Runs the pause of PauseNextWait before a synchronous read that can wait,
// outside the platform's lock; the handle counts the read as held meanwhile.
void HoldIfAsked(HANDLE file, const OVERLAPPED* overlapped) {
    std::function<void()> pause;
    {
        const PlatformCall entered;
        HandleRecord* record = OpenRecord(file);
        const Port* port = PortOf(file);
        if (record == nullptr || port == nullptr || record->overlapped || overlapped != nullptr ||
            ReadsReturnAtOnce(TimeoutsOf(*port))) {
            return;
        }
        pause = TakePause();
        if (!pause) return;
        ++record->heldReads;
    }
    pause();
    const PlatformCall entered;
    --Current().handles[file].heldReads;
}

// What ReadFile and WriteFile return for an operation just begun.
BOOL StartOrFinish(OVERLAPPED* overlapped, LPDWORD transferred) {
    Operation& operation = Current().operations[overlapped];
    if (operation.completion == Completion::Immediate && HasItsBytes(operation)) {
        Complete(operation);
        overlapped->InternalHigh = operation.transferred;
        if (transferred != nullptr) *transferred = operation.transferred;
        return TRUE;
    }
    Current().lastError = ERROR_IO_PENDING;
    return FALSE;
}

// Read time-outs {MAXDWORD, 0, 0}: an overlapped read returns at once with
// what is queued. Any other setting (none set: the driver's default of no
// time-outs) makes it wait for every byte it asks for.
bool ReadTakesWhatIsQueued(const Port& port) {
    return ReadsReturnAtOnce(TimeoutsOf(port));
}

// Moves the clock to the first arrival, at most `limit`, after which the
// read has its bytes; leaves it where it is if there is none.
void AdvanceUntilReadable(const Operation& operation, std::int64_t limit) {
    Port* port = PortOf(operation.file);
    if (port == nullptr) return;
    std::size_t have = port->received.size();
    for (const auto& [at, bytes] : port->scheduled) {
        if (limit != kForever && at > limit) break;
        have += bytes.size();
        if (have >= operation.requested) {
            AdvanceTo(at);
            return;
        }
    }
}

// ReadFile and WriteFile alike: checks the call, starts `operation` on
// `overlapped` and completes it at once or leaves it in flight, as the
// port's script says.
BOOL Transfer(Call call, OVERLAPPED* overlapped, Operation operation, LPDWORD transferred) {
    const char* function = call.name.c_str();
    DWORD error = 0;
    if (ShouldFail(function, &error)) return Failed(call, error, FALSE);
    Port* port = PortFor(function, call.handle);
    if (port == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
    const bool reading = operation.kind == Operation::Kind::Read;
    HandleRecord& record = *OpenRecord(call.handle);
    if (!record.overlapped) {
        if (overlapped != nullptr) {
            Violation(call.name + " with an OVERLAPPED on a port opened for synchronous I/O");
            return Failed(call, kErrorInvalidParameter, FALSE);
        }
        return reading ? ReadSynchronously(std::move(call), *port, record, operation.readBuffer,
                                           operation.requested, transferred)
                       : WriteSynchronously(std::move(call), *port, record, transferred);
    }
    if (overlapped == nullptr) {
        Violation(call.name + " without an OVERLAPPED on a port opened for overlapped I/O");
        return Failed(call, kErrorInvalidParameter, FALSE);
    }
    const bool dead = IsDeadPort(call.handle);
    if (dead && !reading) return Failed(call, kErrorNotReady, FALSE);
    operation.completion = reading
                               ? TakeCompletion(port->nextReadCompletions, port->readCompletion)
                               : TakeCompletion(port->nextWriteCompletions, port->writeCompletion);
    if (dead) {
        operation.completion = Completion::Later;
        operation.failure = kErrorBrokenPipe;
    }
    operation.file = call.handle;
    operation.event = overlapped->hEvent;
    if (!BeginOperation(function, overlapped, std::move(operation))) {
        return Failed(call, kErrorInvalidParameter, FALSE);
    }
    return Logged(call, StartOrFinish(overlapped, transferred));
}

}  // namespace

namespace fake::detail {

void Complete(Operation& operation) {
    Port* port = PortOf(operation.file);
    operation.transferred = 0;
    if (port != nullptr && operation.kind == Operation::Kind::Read && operation.failure == 0) {
        const DWORD count =
            std::min<DWORD>(operation.requested, static_cast<DWORD>(port->received.size()));
        std::copy_n(port->received.begin(), count, operation.readBuffer);
        port->received.erase(port->received.begin(), port->received.begin() + count);
        operation.transferred = count;
    }
    operation.stage = Operation::Stage::Completed;
    SetSignalled(operation.event, true);
    if (port != nullptr && operation.kind == Operation::Kind::Write) {
        port->written.insert(port->written.end(), operation.writeData.begin(),
                             operation.writeData.end());
        operation.transferred = static_cast<DWORD>(operation.writeData.size());
        if (port->onWrite) port->onWrite(*port);
    }
}

bool HasItsBytes(const Operation& operation) {
    if (operation.kind != Operation::Kind::Read || operation.failure != 0) return true;
    const Port* port = PortOf(operation.file);
    return port == nullptr || ReadTakesWhatIsQueued(*port) ||
           port->received.size() >= operation.requested;
}

bool SettleOnWait(Operation& operation, std::int64_t waitMicros) {
    switch (operation.stage) {
        case Operation::Stage::InFlight:
            if (operation.completion == Completion::Never) break;
            if (!HasItsBytes(operation)) {
                AdvanceUntilReadable(operation, waitMicros == kForever
                                                    ? kForever
                                                    : Current().nowMicros + waitMicros);
            }
            if (HasItsBytes(operation)) Complete(operation);
            break;
        case Operation::Stage::CancelRequested:
            operation.stage = Operation::Stage::Aborted;
            operation.transferred = 0;
            SetSignalled(operation.event, true);
            break;
        case Operation::Stage::Completed:
        case Operation::Stage::Aborted:
            break;
    }
    return operation.Ended();
}

}  // namespace fake::detail

extern "C" {

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) {
    const PlatformCall entered;
    Call call{"SetCommTimeouts", file};
    call.args = {timeouts->ReadIntervalTimeout, timeouts->ReadTotalTimeoutMultiplier,
                 timeouts->ReadTotalTimeoutConstant, timeouts->WriteTotalTimeoutMultiplier,
                 timeouts->WriteTotalTimeoutConstant};
    DWORD error = 0;
    if (ShouldFail("SetCommTimeouts", &error)) return Failed(call, error, FALSE);
    Port* port = PortFor("SetCommTimeouts", file);
    if (port == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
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
    if (IsDeadPort(file)) return Failed(call, kErrorNotReady, FALSE);
    if (errors != nullptr) *errors = 0;
    if (stat != nullptr) {
        std::memset(stat, 0, sizeof *stat);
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
    if ((flags & PURGE_RXCLEAR) != 0) {
        port->purged.insert(port->purged.end(), port->received.begin(), port->received.end());
        port->received.clear();
    }
    return Logged(call, TRUE);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    HoldIfAsked(file, overlapped);
    const PlatformCall entered;
    Call call{"ReadFile", file};
    call.args = {bytesToRead, Address(buffer), Address(bytesRead), Address(overlapped)};
    Operation operation;
    operation.kind = Operation::Kind::Read;
    operation.readBuffer = static_cast<BYTE*>(buffer);
    operation.requested = bytesToRead;
    return Transfer(std::move(call), overlapped, std::move(operation), bytesRead);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    const PlatformCall entered;
    Call call{"WriteFile", file};
    call.args = {bytesToWrite, Address(bytesWritten), Address(overlapped)};
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    call.data.assign(bytes, bytes + bytesToWrite);
    Operation operation;
    operation.kind = Operation::Kind::Write;
    operation.requested = bytesToWrite;
    operation.writeData = call.data;
    HandleRecord* record = OpenRecord(file);
    if (record != nullptr && (record->kind == HandleRecord::Kind::File ||
                              record->kind == HandleRecord::Kind::StandardError)) {
        return WriteToFile(std::move(call), *record, bytesWritten, overlapped);
    }
    return Transfer(std::move(call), overlapped, std::move(operation), bytesWritten);
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                         BOOL wait) {
    const PlatformCall entered;
    Call call{"GetOverlappedResult", file};
    call.args = {Address(overlapped), Address(bytesTransferred), static_cast<std::uint64_t>(wait)};
    DWORD error = 0;
    if (ShouldFail("GetOverlappedResult", &error)) return Failed(call, error, FALSE);
    auto found = Current().operations.find(overlapped);
    if (found == Current().operations.end() || found->second.file != file) {
        Violation("GetOverlappedResult for an OVERLAPPED with no operation on that handle");
        return Failed(call, kErrorInvalidParameter, FALSE);
    }
    Operation& operation = found->second;
    if (wait && !SettleOnWait(operation, kForever)) {
        Violation("GetOverlappedResult waits for an operation that never ends");
    }
    if (!operation.Ended()) return Failed(call, kErrorIoIncomplete, FALSE);
    if (bytesTransferred != nullptr) *bytesTransferred = operation.transferred;
    if (operation.stage == Operation::Stage::Aborted) {
        return Failed(call, static_cast<DWORD>(ERROR_OPERATION_ABORTED), FALSE);
    }
    if (operation.failure != 0) return Failed(call, operation.failure, FALSE);
    return Logged(call, TRUE);
}

BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
    const PlatformCall entered;
    Call call{"CancelIoEx", file};
    call.args = {Address(overlapped)};
    DWORD error = 0;
    if (ShouldFail("CancelIoEx", &error)) return Failed(call, error, FALSE);
    if (PortFor("CancelIoEx", file) == nullptr) return Failed(call, kErrorInvalidHandle, FALSE);
    bool cancelled = false;
    for (auto& [block, operation] : Current().operations) {
        if (operation.file == file && (overlapped == nullptr || block == overlapped) &&
            operation.stage == Operation::Stage::InFlight) {
            operation.stage = Operation::Stage::CancelRequested;
            cancelled = true;
        }
    }
    if (!cancelled) return Failed(call, kErrorNotFound, FALSE);
    return Logged(call, TRUE);
}

}  // extern "C"
