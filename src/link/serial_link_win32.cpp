// The Win32 serial link on a synchronous port handle: every read and write
// returns when it is done. A read's deadline becomes its total time-out, so
// the calling thread waits inside ReadFile and wakes once, when the bytes it
// asks for are in or the time is up. (Under Wine an overlapped read makes
// the server wake the thread for every byte that arrives, and serialises
// the overlapped I/O of all threads.)
#include <algorithm>
#include <cstring>
#include <new>

#include "link/clock.h"
#include "link/line_settings_win32.h"
#include "link/link_trace.h"
#include "link/serial_link.h"
#include "link/wire_time.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kQueueSize = 10000;
// The longest single wait; a longer deadline takes several. Below INFINITE
// and MAXDWORD, which mean "no time-out" to Sleep and to the read time-outs.
constexpr std::int64_t kLongestWaitMs = 0x7FFFFFFF;
// The longest wait of one read; a longer deadline takes several, with a look
// at the port between them.
constexpr DWORD kReadSliceMs = 250;
// Room for a device name: MAX_PATH, the longest path the ANSI functions take.
constexpr std::size_t kDeviceNameCapacity = 260;

// A wait in whole milliseconds for what is left of a deadline, rounded up so
// that it does not end before the deadline.
DWORD WaitMsFor(std::int64_t leftMicros) {
    return static_cast<DWORD>(std::min((leftMicros + 999) / 1000, kLongestWaitMs));
}

class CSerialLink final : public CLink {
public:
    explicit CSerialLink(const char* address);
    ~CSerialLink() override;

    int OpenPort(std::uint32_t baudRate) override;
    int ClosePort() override;
    bool PortFailed() const override { return portFailed; }
    std::uint32_t LineRate() const override { return lineRate; }
    int SendBytes(const std::uint8_t* bytes, int count) override;
    std::int64_t RequestLeftMicros() override {
        const std::int64_t now = ClockMicros();
        return requestLeftBy > now ? requestLeftBy : now;
    }
    int BytesWaiting() override;
    void DiscardInput() override;
    int ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) override;
    bool IsOwnedHere() const override {
        return true;  // a Windows process is never a copy of another
    }

private:
    bool IsUsable() const { return isOpen && portHandle != nullptr; }
    bool IsTracing() const { return ::IsTracing(Trace()); }
    // Returns 0 from OpenPort with `code` for the caller, tracing the failed
    // opening with `reason` and the system's `error` (reason null: the words
    // come from error).
    int RefuseOpening(std::uint32_t baudRate, const char* reason, DWORD error, DWORD code);
    // Marks the port failed (see PortFailed), and traces it the first time.
    void NotePortFailed() {
        if (!portFailed && IsTracing()) TracePortGone(*Trace());
        portFailed = true;
    }
    // Sets the port's time-outs so that a read ends once its bytes are in
    // or totalMs after it began (with totalMs 0, at once with what is
    // queued), and a write at the latest its bound (BoundWrites) after it
    // began. No call when they are set so already. False when the port
    // refused them.
    bool SetReadTimeout(DWORD totalMs);
    // One read of up to count bytes. It ends once they are all in or, at
    // the latest, when deadlineMicros has passed (rounded up to whole
    // milliseconds); at once with what is queued if that has passed
    // already. Returns the bytes taken, -1 when the port refused the read
    // or its time-outs.
    int ReadUntil(BYTE* buffer, int count, std::int64_t deadlineMicros);
    // Blocks without using the CPU until the clock reaches deadlineMicros.
    // Returns 0, the bytes a failed port delivers.
    int WaitOutDeadline(std::int64_t deadlineMicros);

    // This process's open links, one list through nextOpen: a second link
    // to a port that one holds is refused here, as Wine ignores the share
    // mode that Windows enforces. Under openLinksLock.
    static CSerialLink* openLinks;
    static SRWLOCK openLinksLock;
    // Puts this link on the list unless another link holds its port; false
    // then.
    bool ClaimPort();
    void ReleasePortClaim();
    CSerialLink* nextOpen = nullptr;

    char deviceName[kDeviceNameCapacity];  // "\\.\COM3"
    bool portFailed = false;
    std::uint32_t lineRate = 0;      // bits per second of the open port
    std::int64_t requestLeftBy = 0;  // see RequestLeftMicros
    HANDLE portHandle = nullptr;     // synchronous: every read and write returns when done
    DWORD readTimeoutMs = 0;         // the total time-out set for reads; 0: at once
    DWORD writeTimeoutMs = 0;        // the total time-out set for writes
    bool readTimeoutKnown = false;   // false until set, and after a refused setting
    bool isOpen = false;
};

CSerialLink* CSerialLink::openLinks = nullptr;
SRWLOCK CSerialLink::openLinksLock = SRWLOCK_INIT;

// Device names as Windows compares them: in any case.
bool SameDeviceName(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char lowerA = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char lowerB = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (lowerA != lowerB) return false;
    }
    return *a == *b;
}

bool CSerialLink::ClaimPort() {
    AcquireSRWLockExclusive(&openLinksLock);
    bool held = false;
    for (CSerialLink* open = openLinks; open != nullptr && !held; open = open->nextOpen) {
        held = SameDeviceName(open->deviceName, deviceName);
    }
    if (!held) {
        nextOpen = openLinks;
        openLinks = this;
    }
    ReleaseSRWLockExclusive(&openLinksLock);
    return !held;
}

void CSerialLink::ReleasePortClaim() {
    AcquireSRWLockExclusive(&openLinksLock);
    for (CSerialLink** at = &openLinks; *at != nullptr; at = &(*at)->nextOpen) {
        if (*at == this) {
            *at = nextOpen;
            break;
        }
    }
    nextOpen = nullptr;
    ReleaseSRWLockExclusive(&openLinksLock);
}

CSerialLink::CSerialLink(const char* address) {
    std::strncpy(deviceName, address, sizeof deviceName - 1);
    deviceName[sizeof deviceName - 1] = '\0';
}

CSerialLink::~CSerialLink() {
    ClosePort();
}

int CSerialLink::RefuseOpening(std::uint32_t baudRate, const char* reason, DWORD error,
                               DWORD code) {
    if (IsTracing()) TraceNotOpened(*Trace(), portFailed, deviceName, baudRate, reason, error);
    return CLink::RefuseOpening(code);
}

int CSerialLink::OpenPort(std::uint32_t baudRate) {
    if (isOpen) return 1;

    portHandle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (portHandle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        portHandle = nullptr;
        return RefuseOpening(baudRate, nullptr, error, error);
    }
    // Windows refuses a second handle to a port; Wine does not: this
    // process's own links are kept apart here, before the line is touched.
    if (!ClaimPort()) {
        CloseHandle(portHandle);
        portHandle = nullptr;
        return RefuseOpening(baudRate, nullptr, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED);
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
        NoteOpened();
        isOpen = true;
        if (IsTracing())
            TraceOpened(*Trace(), portFailed, deviceName, baudRate);  // before the mark goes
        portFailed = false;
        lineRate = baudRate;
        requestLeftBy = 0;
        return 1;
    }
    // Taken before the handle is closed below, which may set another. The
    // trace gives the system's code; the caller gets the one the table has
    // where the system's says something else (a handle "not valid" for
    // serial settings, on a file).
    const DWORD error = GetLastError();
    const char* reason = "not set up";
    DWORD code = error;
    if (!stateSet) {
        const bool rateRefused = error == static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        reason = rateRefused ? "rate refused" : "not a serial port";
        code = rateRefused ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FUNCTION;
    }
    if (code == 0) code = ERROR_INVALID_FUNCTION;  // the port said nothing

    // Nothing acquired is kept: the handle is closed and forgotten, so that
    // the link is closed in every respect, as isOpen says.
    ReleasePortClaim();
    CloseHandle(portHandle);
    portHandle = nullptr;
    return RefuseOpening(baudRate, reason, error, code);
}

int CSerialLink::ClosePort() {
    if (!IsUsable()) return 1;
    CloseHandle(portHandle);
    ReleasePortClaim();
    isOpen = false;
    portHandle = nullptr;
    if (IsTracing()) TraceClosed(*Trace());
    return 1;
}

bool CSerialLink::SetReadTimeout(DWORD totalMs) {
    // At least a millisecond: 0 would be no write time-out at all.
    const DWORD writeMs = std::max<DWORD>(WaitMsFor(WriteBoundMicros()), 1);
    if (readTimeoutKnown && readTimeoutMs == totalMs && writeTimeoutMs == writeMs) return true;
    // {0, 0, C}: a read ends once all its bytes are in, or C ms after it
    // began, with those that came. {0, 0, 0} would be no time-out at all,
    // so none left is {MAXDWORD, 0, 0}: at once with what is queued.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = totalMs > 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = totalMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = writeMs;
    readTimeoutKnown = SetCommTimeouts(portHandle, &timeouts) != 0;
    readTimeoutMs = totalMs;
    writeTimeoutMs = writeMs;
    return readTimeoutKnown;
}

int CSerialLink::SendBytes(const std::uint8_t* bytes, int count) {
    if (!IsUsable() || count <= 0) return 0;
    // The driver may report the write done as soon as it holds the bytes:
    // their time on the line counts from its start.
    requestLeftBy = ClockMicros() + WireMicros(count, lineRate);
    // Held up, the write ends at its write time-out, its bound, set with
    // the read time-outs. One write for the whole frame: under Wine every write costs a round
    // trip to the server, more than a short frame's time on the line.
    DWORD written = 0;
    if (!WriteFile(portHandle, bytes, static_cast<DWORD>(count), &written, nullptr)) {
        NotePortFailed();
        return count;  // unreported
    }
    if (written < static_cast<DWORD>(count)) {
        // Given up: what the driver still holds of it must not reach the
        // line later, in the middle of another exchange.
        PurgeComm(portHandle, PURGE_TXABORT | PURGE_TXCLEAR);
        requestLeftBy = ClockMicros();
        return static_cast<int>(written);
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

int CSerialLink::ReadUntil(BYTE* buffer, int count, std::int64_t deadlineMicros) {
    const std::int64_t leftMicros = deadlineMicros - ClockMicros();
    // In slices: under Wine a read on a line that has died spins a CPU
    // until its time-out, so no read waits longer than one slice before
    // the port is looked at again.
    const DWORD waitMs = leftMicros > 0 ? std::min(WaitMsFor(leftMicros), kReadSliceMs) : 0;
    if (!SetReadTimeout(waitMs)) return -1;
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
    SleepUntil(deadlineMicros);
    return 0;
}

}  // namespace

std::unique_ptr<CLink> CreateSerialLink(const char* address) {
    if (std::strlen(address) >= kDeviceNameCapacity) return nullptr;
    return std::unique_ptr<CLink>(new (std::nothrow) CSerialLink(address));
}
