// The serial link over a POSIX terminal device. Exclusive use comes from two
// locks: TIOCEXCL refuses any later open of the device (except to root),
// and an flock held on it refuses every other link, root's too, in this
// process or another. Waits use poll against the monotonic clock; while a
// reply is awaited, the terminal's VMIN holds the bytes still missing, so
// the wait wakes once, when they are all queued.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "link/clock.h"
#include "link/line_settings_posix.h"
#include "link/link_trace.h"
#include "link/serial_link.h"
#include "link/terminal_device_posix.h"
#include "link/wire_time.h"

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
// VMIN is one byte of the terminal's settings.
constexpr int kMaxWakeUpCount = 255;
// The most bytes one pass of the terminal's read moves.
constexpr int kTerminalReadChunk = 64;
// What poll reports for a line that has gone (hung up, failed, closed).
constexpr short kLineDown = POLLHUP | POLLERR | POLLNVAL;

// Applies the binary line settings over what the terminal reports.
bool SetRawLine(int fd, speed_t speed) {
    struct termios line;
    if (tcgetattr(fd, &line) != 0 || !ApplyBinaryLineSettings(line, speed)) return false;
    if (tcsetattr(fd, TCSANOW, &line) != 0) return false;
    // tcsetattr succeeds when any of the settings took: check the speed did.
    struct termios applied;
    return tcgetattr(fd, &applied) == 0 && cfgetospeed(&applied) == speed &&
           cfgetispeed(&applied) == speed;
}

// A time on the clock as a timespec of CLOCK_MONOTONIC, which ClockMicros
// reads.
timespec ToTimespec(std::int64_t micros) {
    timespec at;
    at.tv_sec = static_cast<time_t>(micros / kMicrosPerSecond);
    at.tv_nsec = static_cast<long>(micros % kMicrosPerSecond) * 1000;
    return at;
}

// Waits until fd is ready for `events` or the clock reaches the deadline.
// A signal ends a wait early; it goes on for the time left, never for the
// whole of it again. Returns the events reported; 0 at the deadline, also
// when a signal's handler ran past it: the caller then looks at the queue
// once more, as whatever arrived meanwhile is there.
short WaitFor(int fd, short events, std::int64_t deadlineMicros) {
    for (;;) {
        const std::int64_t nowMicros = ClockMicros();
        if (nowMicros >= deadlineMicros) return 0;
        pollfd entry{fd, events, 0};
        const timespec remaining = ToTimespec(deadlineMicros - nowMicros);
        const int ready = ppoll(&entry, 1, &remaining, nullptr);
        if (ready > 0) return entry.revents;
        if (ready == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

// Reads up to count bytes that are queued, without waiting (the descriptor
// is non-blocking). Returns how many; 0 when none are; -1 when the read
// failed.
int ReadQueued(int fd, std::uint8_t* buffer, int count) {
    ssize_t n = 0;
    do {
        n = read(fd, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<int>(n);
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

// How many times this process came out of fork(): the child handler runs
// in every new child before fork returns there, while it has one thread.
unsigned forkCount = 0;

// The fork handlers (below the class): around a fork the list of open
// links is held still; in the child the inherited ports are let go.
void HoldOpenLinks();
void FreeOpenLinks();
void LetGoOfInheritedPorts();

// The fork count, once fork is watched; false when it cannot be.
bool WatchForks(unsigned& count) {
    static const bool kForksWatched =
        pthread_atfork(HoldOpenLinks, FreeOpenLinks, LetGoOfInheritedPorts) == 0;
    count = forkCount;
    return kForksWatched;
}

class CSerialLink final : public CLink {
public:
    explicit CSerialLink(const char* devicePath) : path(devicePath) {}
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
    bool IsOwnedHere() const override { return openedInFork == forkCount; }

private:
    bool IsUsable() const { return isOpen && portFd >= 0 && IsOwnedHere(); }
    bool IsTracing() const { return ::IsTracing(Trace()); }
    // Returns 0 from OpenPort with `code` for the caller, tracing the failed
    // opening with `reason` and the system's `error` (reason null: the words
    // come from error).
    int RefuseOpening(std::uint32_t baudRate, const char* reason, int error, int code);
    // Marks the port failed (see PortFailed), and traces it the first time.
    void NotePortFailed() {
        if (!portFailed && IsTracing()) TracePortGone(*Trace());
        portFailed = true;
    }
    // Sets the terminal's VMIN so that a wait for input ends only once count
    // bytes (at most 255; 0 or 1: the first byte) are queued; no call when
    // it is set so already.
    void WakeWhenQueued(int count);
    // Blocks without using the CPU until the clock reaches deadlineMicros.
    // Returns 0, the bytes a failed port delivers.
    int WaitOutDeadline(std::int64_t deadlineMicros);

    const std::string path;  // the terminal device
    bool portFailed = false;
    std::uint32_t lineRate = 0;      // bits per second of the open port
    std::int64_t requestLeftBy = 0;  // see RequestLeftMicros
    int portFd = -1;                 // the open terminal device; -1 when closed
    // The line as this link set it, VMIN included; written back whole when
    // VMIN changes, which spares reading it first.
    termios lineSettings{};
    bool lineSettingsKnown = false;  // false after a failed change: set afresh next time
    unsigned openedInFork = 0;       // the process's fork count when the port was opened
    bool isOpen = false;

    // The process's open links, one list through nextOpen, under
    // openLinksLock: a forked child closes their descriptors at once.
    static CSerialLink* openLinks;
    static pthread_mutex_t openLinksLock;
    void ListAsOpen();
    void ListAsClosed();
    CSerialLink* nextOpen = nullptr;

    friend void HoldOpenLinks();
    friend void FreeOpenLinks();
    friend void LetGoOfInheritedPorts();
};

CSerialLink* CSerialLink::openLinks = nullptr;
pthread_mutex_t CSerialLink::openLinksLock = PTHREAD_MUTEX_INITIALIZER;

void CSerialLink::ListAsOpen() {
    pthread_mutex_lock(&openLinksLock);
    nextOpen = openLinks;
    openLinks = this;
    pthread_mutex_unlock(&openLinksLock);
}

void CSerialLink::ListAsClosed() {
    pthread_mutex_lock(&openLinksLock);
    for (CSerialLink** at = &openLinks; *at != nullptr; at = &(*at)->nextOpen) {
        if (*at == this) {
            *at = nextOpen;
            break;
        }
    }
    nextOpen = nullptr;
    pthread_mutex_unlock(&openLinksLock);
}

void HoldOpenLinks() {
    pthread_mutex_lock(&CSerialLink::openLinksLock);
}

void FreeOpenLinks() {
    pthread_mutex_unlock(&CSerialLink::openLinksLock);
}

// In the child, before fork returns there: its copies of the parent's port
// descriptors would keep the ports' flock, so that the parent could not
// open its own port again while the child lives. Only the descriptors
// close: the line, its settings and its exclusive mode stay the parent's.
// The links stay open in name, not owned here, and move no bytes.
void LetGoOfInheritedPorts() {
    ++forkCount;
    for (CSerialLink* link = CSerialLink::openLinks; link != nullptr;) {
        CSerialLink* next = link->nextOpen;
        close(link->portFd);
        link->portFd = -1;
        link->nextOpen = nullptr;
        link = next;
    }
    CSerialLink::openLinks = nullptr;
    pthread_mutex_unlock(&CSerialLink::openLinksLock);
}

CSerialLink::~CSerialLink() {
    ClosePort();
}

int CSerialLink::RefuseOpening(std::uint32_t baudRate, const char* reason, int error, int code) {
    if (IsTracing()) TraceNotOpened(*Trace(), portFailed, path.c_str(), baudRate, reason, error);
    return CLink::RefuseOpening(static_cast<unsigned long>(code));
}

int CSerialLink::OpenPort(std::uint32_t baudRate) {
    if (isOpen) return IsOwnedHere() ? 1 : CLink::RefuseOpening(ESTALE);  // the parent's port

    const speed_t speed = SpeedConstant(baudRate);
    if (speed == B0) return RefuseOpening(baudRate, "rate refused", EINVAL, EINVAL);
    unsigned forks = 0;
    if (!WatchForks(forks)) return RefuseOpening(baudRate, "fork not watched", ENOMEM, ENOMEM);

    const int fd = OpenTerminal(path.c_str());
    if (fd < 0) {
        const int error = errno;
        return RefuseOpening(baudRate, nullptr, error, error);
    }
    // Held by another device: its exclusive mode is its own, left alone. The
    // lock's EWOULDBLOCK says to the caller what the exclusive mode's EBUSY
    // says; the trace keeps the system's own.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        close(fd);  // also drops the flock
        return RefuseOpening(baudRate, nullptr, error, error == EWOULDBLOCK ? EBUSY : error);
    }
    if (!SetRawLine(fd, speed) || tcgetattr(fd, &lineSettings) != 0) {
        // A speed the terminal did not take may leave errno as it was.
        const int error = errno;
        ioctl(fd, TIOCNXCL);  // set by this call, under the flock
        close(fd);
        return RefuseOpening(baudRate, "rate refused", error, EINVAL);
    }
    NoteOpened();
    portFd = fd;
    lineSettingsKnown = true;
    openedInFork = forks;
    isOpen = true;
    ListAsOpen();
    if (IsTracing())
        TraceOpened(*Trace(), portFailed, path.c_str(), baudRate);  // before the mark goes
    portFailed = false;
    lineRate = baudRate;
    requestLeftBy = 0;
    return 1;
}

int CSerialLink::ClosePort() {
    if (!isOpen || portFd < 0) return 1;
    if (IsOwnedHere()) {
        // VMIN back as the port was set when opened, for the next opener.
        WakeWhenQueued(0);
        // The exclusive mode belongs to the terminal, not to this
        // descriptor: it would outlast the close where another holder (a
        // pty's owner) keeps the device open.
        ioctl(portFd, TIOCNXCL);
    }
    // (In a forked child the descriptor was closed at the fork already.)
    ListAsClosed();
    close(portFd);
    portFd = -1;
    isOpen = false;
    if (IsTracing()) TraceClosed(*Trace());
    return 1;
}

void CSerialLink::WakeWhenQueued(int count) {
    // With VTIME 0, VMIN 0 wakes on the first byte as 1 does, and it is what
    // the port was opened with.
    cc_t wanted = 0;
    if (count > 1) wanted = static_cast<cc_t>(count < kMaxWakeUpCount ? count : kMaxWakeUpCount);
    if (lineSettingsKnown && lineSettings.c_cc[VMIN] == wanted) return;
    lineSettings.c_cc[VMIN] = wanted;
    lineSettings.c_cc[VTIME] = 0;
    lineSettingsKnown = tcsetattr(portFd, TCSANOW, &lineSettings) == 0;
}

int CSerialLink::SendBytes(const std::uint8_t* bytes, int count) {
    if (!IsUsable() || count <= 0) return 0;
    const std::int64_t start = ClockMicros();
    const std::int64_t deadlineMicros = start + WriteBoundMicros();
    int written = 0;
    bool heldUp = false;
    while (written < count) {
        const ssize_t n = write(portFd, bytes + written, static_cast<size_t>(count - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            NotePortFailed();  // a hung-up terminal refuses writes with EIO
            break;             // dropped, unreported
        }
        const short ready = WaitFor(portFd, POLLOUT, deadlineMicros);
        if ((ready & kLineDown) != 0) {
            NotePortFailed();
            break;
        }
        if ((ready & POLLOUT) == 0) {
            heldUp = true;
            break;
        }
    }
    if (heldUp) {
        // Given up: what the terminal still holds of it must not reach the
        // line later, in the middle of another exchange.
        tcflush(portFd, TCOFLUSH);
        requestLeftBy = ClockMicros();
        return written;
    }
    // write returns once the bytes are buffered: they leave the line no
    // sooner than their time on the wire after the first write began, nor
    // before what the output queue still holds has gone out. (A pty has no
    // queue to report; a paced line behind it still takes the wire time.)
    requestLeftBy = start + WireMicros(count, lineRate);
    int unsent = 0;
    if (ioctl(portFd, TIOCOUTQ, &unsent) == 0 && unsent > 0) {
        const std::int64_t drainedBy = ClockMicros() + WireMicros(unsent, lineRate);
        if (drainedBy > requestLeftBy) requestLeftBy = drainedBy;
    }
    return count;
}

int CSerialLink::BytesWaiting() {
    if (!IsUsable()) return 0;
    int queued = 0;
    if (ioctl(portFd, FIONREAD, &queued) != 0) {
        NotePortFailed();  // a hung-up terminal refuses it with EIO
        return 0;
    }
    return queued > 0 ? queued : 0;
}

void CSerialLink::DiscardInput() {
    if (IsUsable()) tcflush(portFd, TCIFLUSH);
}

int CSerialLink::ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) {
    if (count <= 0) return 0;
    if (portFailed) return WaitOutDeadline(deadlineMicros);
    if (!IsUsable()) return 0;
    int got = 0;
    while (got < count) {
        // With VMIN at the bytes still missing the wait ends once, when
        // they are all queued (or at the deadline), not at every piece. It
        // is left so: the next exchange of the same command waits for as
        // many, with no change to the line.
        const int missing = count - got;
        WakeWhenQueued(missing);
        const short ready = WaitFor(portFd, POLLIN, deadlineMicros);
        // Linux reads a terminal in chunks of kTerminalReadChunk bytes and
        // goes on past the first only while VMIN is met by what was taken
        // so far: for more than a chunk, VMIN goes back to the first byte
        // so that one read takes everything queued.
        if (missing > kTerminalReadChunk) WakeWhenQueued(1);
        const int taken = ReadQueued(portFd, buffer + got, missing);
        if (taken > 0) got += taken;
        if (taken < 0 || (ready & kLineDown) != 0) {
            NotePortFailed();
            if (got < count) WaitOutDeadline(deadlineMicros);
            break;
        }
        // At the deadline the read above was the last look at the queue.
        if (taken == 0 || ready == 0) break;
    }
    return got;
}

int CSerialLink::WaitOutDeadline(std::int64_t deadlineMicros) {
    // A line that has gone reports itself at once and for good: the caller
    // waits out its deadline as on a silent line, instead of spinning.
    SleepUntil(deadlineMicros);
    return 0;
}

}  // namespace

std::unique_ptr<CLink> CreateSerialLink(const char* address) {
    return std::unique_ptr<CLink>(new (std::nothrow) CSerialLink(address));
}
