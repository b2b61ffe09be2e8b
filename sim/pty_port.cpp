#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace torviq_sim {
namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Maps a termios speed constant to bits per second.
long SpeedToBaud(speed_t speed) {
    struct Entry {
        speed_t speed;
        long baud;
    };
    static const Entry kTable[] = {
        {B0, 0},           {B50, 50},         {B75, 75},         {B110, 110},
        {B134, 134},       {B150, 150},       {B200, 200},       {B300, 300},
        {B600, 600},       {B1200, 1200},     {B1800, 1800},     {B2400, 2400},
        {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
        {B500000, 500000}, {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
    };
    for (const Entry& entry : kTable) {
        if (entry.speed == speed) return entry.baud;
    }
    return 0;
}

void MakeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw SystemError("fcntl");
}

void MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) throw SystemError("tcgetattr");
    cfmakeraw(&settings);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) throw SystemError("tcsetattr");
}

// Makes the pty this process's controlling terminal and ignores SIGHUP, so
// that closing the pty hangs up no other process (see the header).
void TakeTerminal(int slaveFd) {
    signal(SIGHUP, SIG_IGN);
    // A session leader already (a pty opened after a hang-up): the hang-up
    // left it without a terminal, so it takes the new one. A process group
    // leader that is not a session leader keeps going without it.
    if (setsid() < 0 && getsid(0) != getpid()) return;
    ioctl(slaveFd, TIOCSCTTY, 0);
}

void PublishLink(const std::string& slavePath, const std::string& linkPath) {
    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            throw std::runtime_error(linkPath + " exists and is not a symlink");
        }
        if (unlink(linkPath.c_str()) != 0) throw SystemError("unlink " + linkPath);
    }
    if (symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
        throw SystemError("symlink " + linkPath);
    }
}

}  // namespace

PtyPort::PtyPort(const std::string& linkPath) : linkPath_(linkPath) {
    Open();
}

void PtyPort::Open() {
    char name[256] = {};
    if (openpty(&masterFd_, &slaveFd_, name, nullptr, nullptr) != 0) {
        throw SystemError("openpty");
    }
    slavePath_ = name;
    try {
        MakeRaw(slaveFd_);
        MakeNonBlocking(masterFd_);
        TakeTerminal(slaveFd_);
        PublishLink(slavePath_, linkPath_);
    } catch (...) {
        close(slaveFd_);
        close(masterFd_);
        slaveFd_ = masterFd_ = -1;
        throw;
    }
}

PtyPort::~PtyPort() {
    HangUp();
}

void PtyPort::RemoveLink() {
    // Remove the link only if it still points at this pty.
    char target[256] = {};
    ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (length > 0 && slavePath_ == std::string(target, static_cast<size_t>(length))) {
        unlink(linkPath_.c_str());
    }
}

void PtyPort::HangUp() {
    if (!IsOpen()) return;
    RemoveLink();
    close(slaveFd_);
    close(masterFd_);
    slaveFd_ = masterFd_ = -1;
}

void PtyPort::Reopen() {
    if (!IsOpen()) Open();
}

std::string PtyPort::WineComLinkPath(const std::string& winePrefix, int comNumber) {
    return winePrefix + "/dosdevices/com" + std::to_string(comNumber);
}

size_t PtyPort::Read(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (!IsOpen()) {
        poll(nullptr, 0, timeoutMs);  // a line that is down only passes time
        return 0;
    }
    pollfd waiting{masterFd_, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) <= 0 || !(waiting.revents & POLLIN)) return 0;
    ssize_t count = read(masterFd_, buffer, capacity);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

bool PtyPort::Write(const uint8_t* data, size_t length) {
    if (!IsOpen()) return false;
    while (length > 0) {
        ssize_t count = write(masterFd_, data, length);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return false;
            pollfd waiting{masterFd_, POLLOUT, 0};
            if (poll(&waiting, 1, kWriteStallMs) <= 0) return false;
            continue;
        }
        data += count;
        length -= static_cast<size_t>(count);
    }
    return true;
}

long PtyPort::BaudRate() const {
    if (!IsOpen()) return 0;
    termios settings{};
    if (tcgetattr(masterFd_, &settings) != 0) return 0;
    return SpeedToBaud(cfgetospeed(&settings));
}

}  // namespace torviq_sim
