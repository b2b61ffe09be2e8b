// The Win32 link on a synchronous port handle: every read and write returns
// when it is done. A read's deadline becomes its total time-out, so the
// calling thread waits inside ReadFile and wakes once, when the bytes it
// asks for are in or the time is up. (Under Wine an overlapped read makes
// the server wake the thread for every byte that arrives, and serialises
// the overlapped I/O of all threads.)
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "serial/line_settings_win32.h"
#include "serial/serial_link.h"
#include "serial/wire_time.h"

namespace {

constexpr DWORD kQueueSize = 10000;
// The longest single wait; a longer deadline takes several. Below INFINITE
// and MAXDWORD, which mean "no time-out" to Sleep and to the read time-outs.
constexpr std::int64_t kLongestWaitMs = 0x7FFFFFFF;
constexpr std::int64_t kMicrosPerSecond = 1000000;

// A wait in whole milliseconds for what is left of a deadline, rounded up so
// that it does not end before the deadline.
DWORD WaitMsFor(std::int64_t leftMicros) {
    return static_cast<DWORD>(std::min((leftMicros + 999) / 1000, kLongestWaitMs));
}

}  // namespace

CSerialLink::CSerialLink()
    : portHandle(nullptr), readTimeoutMs(0), readTimeoutKnown(false), isOpen(false) {}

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
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (portHandle == INVALID_HANDLE_VALUE) {
        portHandle = nullptr;
        if (IsTracing())
            TraceNotOpened(trace, portFailed, deviceName, baudRate, nullptr, GetLastError());
        return 0;
    }

    // Until a read with a deadline sets its own, reads return at once. The
    // write time-outs set here bound every write, so a port that refuses
    // them is not used.
    readTimeoutKnown = false;
    const bool timeoutsSet = SetReadTimeout(0);

    // What the port reports, with what a binary line needs set over it.
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(portHandle, &dcb);
    ApplyBinaryLineSettings(dcb, baudRate);

    const bool stateSet = SetCommState(portHandle, &dcb) != 0;
    const bool queuesSet = stateSet && SetupComm(portHandle, kQueueSize, kQueueSize) != 0;
    if (stateSet && queuesSet && timeoutsSet) {
        isOpen = true;
        if (IsTracing())
            TraceOpened(trace, portFailed, deviceName, baudRate);  // before the mark goes
        portFailed = false;
        lineRate = baudRate;
        requestLeftBy = 0;
        return 1;
    }
    if (IsTracing()) {
        // Taken before the handle is closed below, which may set another.
        const DWORD error = GetLastError();
        const char* reason = "not set up";
        if (!stateSet) {
            reason = error == static_cast<DWORD>(ERROR_INVALID_PARAMETER) ? "rate refused"
                                                                          : "not a serial port";
        }
        TraceNotOpened(trace, portFailed, deviceName, baudRate, reason, error);
    }

    // Nothing acquired is kept: the handle is closed and forgotten, so that
    // the link is closed in every respect, as isOpen says.
    CloseHandle(portHandle);
    portHandle = nullptr;
    return 0;
}

int CSerialLink::ClosePort() {
    if (!IsUsable()) return 1;
    CloseHandle(portHandle);
    isOpen = false;
    portHandle = nullptr;
    if (IsTracing()) TraceClosed(trace);
    return 1;
}

bool CSerialLink::SetReadTimeout(DWORD totalMs) {
    if (readTimeoutKnown && readTimeoutMs == totalMs) return true;
    // {0, 0, C}: a read ends once all its bytes are in, or C ms after it
    // began, with those that came. {0, 0, 0} would be no time-out at all,
    // so none left is {MAXDWORD, 0, 0}: at once with what is queued.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = totalMs > 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = totalMs;
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(kWriteAllowanceMsPerByte);
    timeouts.WriteTotalTimeoutConstant = 0;
    readTimeoutKnown = SetCommTimeouts(portHandle, &timeouts) != 0;
    readTimeoutMs = totalMs;
    return readTimeoutKnown;
}

int CSerialLink::SendBytes(const std::uint8_t* bytes, int count) {
    if (!IsUsable() || count <= 0) return 0;
    // The driver may report the write done as soon as it holds the bytes:
    // their time on the line counts from its start.
    requestLeftBy = ClockMicros() + WireMicros(count, lineRate);
    // One write for the whole frame: under Wine every write costs a round
    // trip to the server, more than a short frame's time on the line. Held
    // up, it ends at its write time-out; what did not go out is dropped.
    DWORD written = 0;
    if (!WriteFile(portHandle, bytes, static_cast<DWORD>(count), &written, nullptr)) {
        NotePortFailed();
        return count;  // unreported
    }
    // A write held up (flow control, a full queue) has left no earlier than
    // it returned.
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

int CSerialLink::ReadUntil(BYTE* buffer, int count, std::int64_t deadlineMicros) {
    const std::int64_t leftMicros = deadlineMicros - ClockMicros();
    if (!SetReadTimeout(leftMicros > 0 ? WaitMsFor(leftMicros) : 0)) return -1;
    DWORD received = 0;
    if (!ReadFile(portHandle, buffer, static_cast<DWORD>(count), &received, nullptr)) return -1;
    return static_cast<int>(received);
}

int CSerialLink::ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) {
    if (count <= 0) return 0;
    if (portFailed) return WaitOutDeadline(deadlineMicros);
    if (!IsUsable()) return 0;
    int got = 0;
    for (;;) {
        const int taken = ReadUntil(buffer + got, count - got, deadlineMicros);
        if (taken < 0) break;  // refused: the port is gone
        got += taken;
        if (got >= count) return got;
        // Short: the line may have gone under the read. Under Wine such a
        // read returns nothing when its time is up (spinning until then), on
        // Windows it may end at once: counting the queue fails then.
        BytesWaiting();
        if (portFailed) break;
        // The deadline came first; else the read ended early: read on.
        if (ClockMicros() >= deadlineMicros) return got;
    }
    NotePortFailed();
    // Taken bytes still count; the rest of the time is waited out asleep.
    WaitOutDeadline(deadlineMicros);
    return got;
}

int CSerialLink::WaitOutDeadline(std::int64_t deadlineMicros) {
    for (;;) {
        const std::int64_t leftMicros = deadlineMicros - ClockMicros();
        if (leftMicros <= 0) return 0;
        Sleep(WaitMsFor(leftMicros));
    }
}
