#include <algorithm>
#include <cstdio>
#include <cstring>

#include "serial/line_settings_win32.h"
#include "serial/link_trace.h"
#include "serial/serial_link.h"
#include "serial/wire_time.h"

namespace {

constexpr DWORD kQueueSize = 10000;
constexpr DWORD kReadWaitMs = 2000;
constexpr DWORD kWriteTotalTimeoutMs = 5000;
// The longest single wait; a longer one is made of several. Below INFINITE.
constexpr std::int64_t kLongestWaitMs = 0x7FFFFFFF;
constexpr std::int64_t kMicrosPerSecond = 1000000;

// A wait in whole milliseconds for what is left of a deadline, rounded up so
// that it does not end before the deadline.
DWORD WaitMsFor(std::int64_t leftMicros) {
    return static_cast<DWORD>(std::min((leftMicros + 999) / 1000, kLongestWaitMs));
}

}  // namespace

CSerialLink::CSerialLink() : portHandle(nullptr), isOpen(false) {
    std::memset(&readOverlapped, 0, sizeof readOverlapped);
    std::memset(&writeOverlapped, 0, sizeof writeOverlapped);
}

CSerialLink::~CSerialLink() {
    ClosePort();
}

bool CSerialLink::IsOwnedHere() const {
    return true;  // a Windows process is never a copy of another
}

int CSerialLink::OpenPort(int portNumber, std::uint32_t baudRate) {
    if (isOpen) return 1;

    // The device-namespace form opens COM10 and above too; the plain "COMn"
    // form only reaches COM1 to COM9.
    char deviceName[32];
    std::snprintf(deviceName, sizeof deviceName, "\\\\.\\COM%d", portNumber);
    portHandle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (portHandle == INVALID_HANDLE_VALUE) {
        portHandle = nullptr;
        if (IsTracing()) TraceNotOpened(*this, deviceName, baudRate, nullptr, GetLastError());
        return 0;
    }

    std::memset(&readOverlapped, 0, sizeof readOverlapped);
    std::memset(&writeOverlapped, 0, sizeof writeOverlapped);

    // No read time-outs: a read waits until all the bytes it asks for are in.
    // The link asks for bytes already queued, which completes at once; for
    // one byte, which wakes it as soon as a byte arrives; or for the rest of
    // a begun reply, which completes with its last byte.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTotalTimeoutMs;
    SetCommTimeouts(portHandle, &timeouts);

    readOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    writeOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    // What the port reports, with what a binary line needs set over it.
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(portHandle, &dcb);
    ApplyBinaryLineSettings(dcb, baudRate);

    const bool stateSet = SetCommState(portHandle, &dcb) != 0;
    const bool queuesSet = stateSet && SetupComm(portHandle, kQueueSize, kQueueSize) != 0;
    if (stateSet && queuesSet && readOverlapped.hEvent != nullptr &&
        writeOverlapped.hEvent != nullptr) {
        isOpen = true;
        if (IsTracing()) TraceOpened(*this, deviceName, baudRate);  // before the mark goes
        portFailed = false;
        lineRate = baudRate;
        requestLeftBy = 0;
        return 1;
    }
    if (IsTracing()) {
        // Taken before the handles are closed below, which may set another.
        const DWORD error = GetLastError();
        const char* reason = "not set up";
        if (!stateSet) {
            reason = error == static_cast<DWORD>(ERROR_INVALID_PARAMETER) ? "rate refused"
                                                                          : "not a serial port";
        }
        TraceNotOpened(*this, deviceName, baudRate, reason, error);
    }

    // Nothing acquired is kept: the handles are closed and forgotten, so
    // that the link is closed in every respect, as isOpen says.
    if (readOverlapped.hEvent != nullptr) CloseHandle(readOverlapped.hEvent);
    if (writeOverlapped.hEvent != nullptr) CloseHandle(writeOverlapped.hEvent);
    CloseHandle(portHandle);
    readOverlapped.hEvent = nullptr;
    writeOverlapped.hEvent = nullptr;
    portHandle = nullptr;
    return 0;
}

int CSerialLink::ClosePort() {
    if (!IsUsable()) return 1;
    if (readOverlapped.hEvent != nullptr) CloseHandle(readOverlapped.hEvent);
    if (writeOverlapped.hEvent != nullptr) CloseHandle(writeOverlapped.hEvent);
    CloseHandle(portHandle);
    isOpen = false;
    portHandle = nullptr;
    if (IsTracing()) TraceClosed(*this);
    return 1;
}

DWORD CSerialLink::CancelPending(OVERLAPPED* overlapped) {
    CancelIoEx(portHandle, overlapped);
    DWORD transferred = 0;
    // Waiting here returns as soon as the cancelled operation has ended; if it
    // completed just before the cancel, its count is still valid.
    if (!GetOverlappedResult(portHandle, overlapped, &transferred, TRUE)) return 0;
    return transferred;
}

int CSerialLink::SendBytes(const std::uint8_t* bytes, int count) {
    if (!IsUsable() || count <= 0) return 0;
    // The driver may report the write done as soon as it holds the bytes:
    // their time on the line counts from its start.
    requestLeftBy = ClockMicros() + WireMicros(count, lineRate);
    // One write for the whole frame: under Wine every awaited write costs a
    // round trip to the system, more than a short frame's time on the line.
    DWORD written = 0;
    if (WriteFile(portHandle, bytes, static_cast<DWORD>(count), &written, &writeOverlapped)) {
        return count;
    }
    if (GetLastError() != static_cast<DWORD>(ERROR_IO_PENDING)) {
        NotePortFailed();
        return count;  // unreported
    }
    const DWORD waitMs = static_cast<DWORD>(
        std::min<std::int64_t>(kWriteAllowanceMsPerByte * count, kLongestWaitMs));
    if (WaitForSingleObject(writeOverlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
        // bytes belong to the caller: the write must not outlive the call.
        CancelPending(&writeOverlapped);
    }
    // A write held up (flow control, a full queue) has left no earlier than
    // its wait ended.
    requestLeftBy = std::max(requestLeftBy, ClockMicros());
    return count;
}

int CSerialLink::BytesWaiting() {
    if (!IsUsable()) return 0;
    DWORD errors = 0;
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    if (!ClearCommError(portHandle, &errors, &status)) {
        NotePortFailed();
        return 0;
    }
    return static_cast<int>(status.cbInQue);
}

int CSerialLink::ReadBytes(std::uint8_t* buffer, int maxCount) {
    const int queued = BytesWaiting();
    if (queued <= 0) return 0;
    return ReadQueued(buffer, std::min(queued, maxCount));
}

int CSerialLink::ReadQueued(BYTE* buffer, int count) {
    if (count <= 0) return 0;
    DWORD received = 0;
    if (ReadFile(portHandle, buffer, static_cast<DWORD>(count), &received, &readOverlapped)) {
        return static_cast<int>(received);
    }
    if (GetLastError() != static_cast<DWORD>(ERROR_IO_PENDING)) {
        NotePortFailed();
        return 0;
    }
    if (WaitForSingleObject(readOverlapped.hEvent, kReadWaitMs) == WAIT_OBJECT_0) {
        received = 0;
        if (!GetOverlappedResult(portHandle, &readOverlapped, &received, FALSE)) NotePortFailed();
        return static_cast<int>(received);
    }
    // The caller's buffer must not be written after this call returns.
    return static_cast<int>(CancelPending(&readOverlapped));
}

void CSerialLink::DiscardInput() {
    if (!IsUsable()) return;
    PurgeComm(portHandle, PURGE_RXCLEAR);
}

std::int64_t CSerialLink::ClockMicros() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    frequency.QuadPart = 0;
    counter.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const std::int64_t ticksPerSecond = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    // Whole seconds and the rest apart, so that a long uptime cannot overflow.
    const std::int64_t seconds = counter.QuadPart / ticksPerSecond;
    const std::int64_t rest = counter.QuadPart % ticksPerSecond;
    return seconds * kMicrosPerSecond + rest * kMicrosPerSecond / ticksPerSecond;
}

int CSerialLink::ReadBytesBy(std::uint8_t* buffer, int maxCount, std::int64_t deadlineMicros) {
    if (maxCount <= 0) return 0;
    if (portFailed) return WaitOutDeadline(deadlineMicros);
    if (!IsUsable()) return 0;
    const int queued = BytesWaiting();
    if (queued > 0) {
        // Counted bytes can still be lost as the line goes (the terminal
        // drops its input as it hangs up): the dead line then waits too.
        const int got = ReadQueued(buffer, std::min(queued, maxCount));
        return got <= 0 && portFailed ? WaitOutDeadline(deadlineMicros) : got;
    }
    if (portFailed) return WaitOutDeadline(deadlineMicros);
    if (ClockMicros() >= deadlineMicros) return 0;

    // A read of one byte on an empty queue is the wait: it completes as soon
    // as a byte arrives. A longer read is avoided on purpose: under Wine it
    // waits for all its bytes, and if cancelled loses those it took.
    DWORD received = 0;
    int got = 0;
    if (ReadFile(portHandle, buffer, 1, &received, &readOverlapped)) {
        got = static_cast<int>(received);
    } else if (GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING)) {
        got = AwaitRead(deadlineMicros);
    } else {
        NotePortFailed();
    }
    if (got <= 0) return portFailed ? WaitOutDeadline(deadlineMicros) : 0;
    if (got >= maxCount) return got;
    const int more = BytesWaiting();
    if (more <= 0) return got;
    return got + ReadQueued(buffer + got, std::min(more, maxCount - got));
}

int CSerialLink::ReadAllBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) {
    if (count <= 0) return 0;
    if (portFailed) return WaitOutDeadline(deadlineMicros);
    if (!IsUsable()) return 0;
    const int queued = BytesWaiting();
    if (portFailed) return WaitOutDeadline(deadlineMicros);
    if (queued >= count) {
        const int got = ReadQueued(buffer, count);
        if (got < count && portFailed) WaitOutDeadline(deadlineMicros);
        return got;
    }
    if (ClockMicros() >= deadlineMicros) return ReadQueued(buffer, queued);

    // One read for all of them: it completes when the last one arrives, so
    // the caller wakes once, not once per byte.
    DWORD received = 0;
    int got = 0;
    if (ReadFile(portHandle, buffer, static_cast<DWORD>(count), &received, &readOverlapped)) {
        got = static_cast<int>(received);
    } else if (GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING)) {
        got = AwaitRead(deadlineMicros);
    } else {
        NotePortFailed();
    }
    if (got < count && portFailed) WaitOutDeadline(deadlineMicros);
    return got;
}

int CSerialLink::ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) {
    const int got = ReadBytesBy(buffer, count, deadlineMicros);
    if (got <= 0 || got >= count) return got;
    return got + ReadAllBy(buffer + got, count - got, deadlineMicros);
}

int CSerialLink::AwaitRead(std::int64_t deadlineMicros) {
    for (;;) {
        const std::int64_t leftMicros = deadlineMicros - ClockMicros();
        if (leftMicros <= 0) break;
        const DWORD waited = WaitForSingleObject(readOverlapped.hEvent, WaitMsFor(leftMicros));
        if (waited == WAIT_OBJECT_0) {
            DWORD received = 0;
            if (GetOverlappedResult(portHandle, &readOverlapped, &received, FALSE)) {
                return static_cast<int>(received);
            }
            // Ended without being cancelled, in failure: the port is gone
            // (under Wine a pty whose far end closed fails its reads so).
            NotePortFailed();
            break;
        }
        if (waited != WAIT_TIMEOUT) {
            NotePortFailed();
            break;
        }
    }
    // Bytes delivered as the wait ran out still count.
    return static_cast<int>(CancelPending(&readOverlapped));
}

int CSerialLink::WaitOutDeadline(std::int64_t deadlineMicros) {
    for (;;) {
        const std::int64_t leftMicros = deadlineMicros - ClockMicros();
        if (leftMicros <= 0) return 0;
        Sleep(WaitMsFor(leftMicros));
    }
}
