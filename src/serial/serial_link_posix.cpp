// CSerialLink over a POSIX terminal device. Exclusive use comes from two
// locks: TIOCEXCL refuses any later open of the device (except to root),
// and an flock held on it refuses every other link, root's too, in this
// process or another. Waits use poll against the monotonic clock.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "serial/line_settings_posix.h"
#include "serial/serial_link.h"
#include "serial/terminal_device_posix.h"

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerMs = 1000;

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

// The monotonic clock in microseconds, and a time on it as a timespec.
std::int64_t MonotonicMicros() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

timespec ToTimespec(std::int64_t micros) {
    timespec at;
    at.tv_sec = static_cast<time_t>(micros / kMicrosPerSecond);
    at.tv_nsec = static_cast<long>(micros % kMicrosPerSecond) * 1000;
    return at;
}

// Waits until fd is ready for `events` or the deadline passes. Returns the
// events reported, 0 at the deadline.
short WaitFor(int fd, short events, std::int64_t deadlineMicros, std::int64_t nowMicros) {
    for (;;) {
        if (nowMicros >= deadlineMicros) return 0;
        pollfd entry{fd, events, 0};
        const timespec remaining = ToTimespec(deadlineMicros - nowMicros);
        const int ready = ppoll(&entry, 1, &remaining, nullptr);
        if (ready > 0) return entry.revents;
        if (ready == 0) return 0;
        if (errno != EINTR) return POLLERR;
        nowMicros = MonotonicMicros();
    }
}

}  // namespace

CSerialLink::CSerialLink() : portFd(-1), isOpen(false) {}

CSerialLink::~CSerialLink() {
    ClosePort();
}

int CSerialLink::OpenPort(int portNumber, std::uint32_t baudRate) {
    if (isOpen) return 1;

    const speed_t speed = SpeedConstant(baudRate);
    if (speed == B0) return 0;

    const int fd = OpenTerminal(PortDevicePath(portNumber));
    if (fd < 0) return 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0 || !SetRawLine(fd, speed)) {
        ioctl(fd, TIOCNXCL);
        close(fd);  // also drops the flock
        return 0;
    }
    portFd = fd;
    isOpen = true;
    return 1;
}

int CSerialLink::ClosePort() {
    if (!IsUsable()) return 1;
    // The exclusive mode belongs to the terminal, not to this descriptor: it
    // would outlast the close where another holder (a pty's owner) keeps the
    // device open.
    ioctl(portFd, TIOCNXCL);
    close(portFd);
    portFd = -1;
    isOpen = false;
    return 1;
}

int CSerialLink::SendBytes(const std::uint8_t* bytes, int count) {
    if (!IsUsable() || count <= 0) return 0;
    const std::int64_t deadline = ClockMicros() + kWriteAllowanceMsPerByte * kMicrosPerMs * count;
    int written = 0;
    while (written < count) {
        const ssize_t n = write(portFd, bytes + written, static_cast<size_t>(count - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // dropped, unreported
        const short ready = WaitFor(portFd, POLLOUT, deadline, ClockMicros());
        if ((ready & POLLOUT) == 0) break;
    }
    return count;
}

int CSerialLink::BytesWaiting() {
    if (!IsUsable()) return 0;
    int queued = 0;
    if (ioctl(portFd, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return queued;
}

int CSerialLink::ReadBytes(std::uint8_t* buffer, int maxCount) {
    const int queued = BytesWaiting();
    if (queued <= 0) return 0;
    const int wanted = maxCount >= queued ? queued : maxCount;
    if (wanted <= 0) return 0;
    ssize_t n = 0;
    do {
        n = read(portFd, buffer, static_cast<size_t>(wanted));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<int>(n) : 0;
}

void CSerialLink::DiscardInput() {
    if (IsUsable()) tcflush(portFd, TCIFLUSH);
}

std::int64_t CSerialLink::ClockMicros() {
    return MonotonicMicros();
}

int CSerialLink::ReadBytesBy(std::uint8_t* buffer, int maxCount, std::int64_t deadlineMicros) {
    if (!IsUsable() || maxCount <= 0) return 0;
    if (BytesWaiting() > 0) return ReadBytes(buffer, maxCount);
    const short ready = WaitFor(portFd, POLLIN, deadlineMicros, ClockMicros());
    if ((ready & POLLIN) != 0) {
        const int got = ReadBytes(buffer, maxCount);
        if (got > 0) return got;
    }
    if ((ready & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // A hung-up or failed line reports itself at once and for good: wait
        // out the deadline as a silent line would, instead of letting the
        // caller spin until it passes.
        const timespec at = ToTimespec(deadlineMicros);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    return 0;
}

int CSerialLink::ReadAllBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) {
    if (!IsUsable() || count <= 0) return 0;
    // poll has no low-water mark for terminals: take the bytes as they come
    // until all are in or the deadline passes.
    int got = 0;
    while (got < count) {
        const int taken = ReadBytesBy(buffer + got, count - got, deadlineMicros);
        if (taken <= 0) break;
        got += taken;
    }
    return got;
}
