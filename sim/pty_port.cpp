#include "pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "path_holders.h"
#include "wait_limit.h"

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

std::string ReadLink(const std::string& path) {
    char target[4096] = {};
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// Why `linkPath`, which exists, cannot be published: who holds what it
// leads to.
std::string DescribeTaken(const std::string& linkPath) {
    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        return linkPath + " exists and is not a symlink; it is left alone";
    }
    const std::string target = ReadLink(linkPath);
    std::string taken = linkPath + " is taken: it leads to " + target;
    char* resolved = realpath(linkPath.c_str(), nullptr);
    if (resolved == nullptr) {
        return taken + ", which does not exist (left by a simulator that was killed?); " +
               "remove it, or choose another name";
    }
    std::vector<long> others = HoldersOf(resolved);
    std::free(resolved);
    others.erase(std::remove(others.begin(), others.end(), static_cast<long>(getpid())),
                 others.end());
    const std::string holders = NameHolders(others);
    if (holders.empty()) {
        return taken + ", which no process holds open; remove it if nobody needs it, or " +
               "choose another name";
    }
    return taken + ", held open by " + holders + "; choose another name, or stop it";
}

}  // namespace

CPtyPort::CPtyPort(const std::string& linkPath) : linkPath(linkPath) {
    Open();
}

void CPtyPort::Open() {
    char name[256] = {};
    int slaveFd = -1;
    if (openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
        throw SystemError("openpty");
    }
    slavePath = name;
    farEndOpen = false;
    openers = 0;
    ownOpeningsToSkip = 0;
    ownClosingsToSkip = 0;
    try {
        MakeRaw(slaveFd);
        MakeNonBlocking(masterFd);
        TakeTerminal(slaveFd);
        // The port holds no descriptor of the slave: the master then reports
        // POLLHUP exactly while no program has the line open. The slave's
        // settings live on as long as the master.
        close(slaveFd);
        slaveFd = -1;
        WatchFarEnd();
        Publish();
    } catch (...) {
        if (slaveFd >= 0) close(slaveFd);
        CloseAll();
        throw;
    }
}

void CPtyPort::WatchFarEnd() {
    // Openings and closings of the slave, watched before the name is
    // published: they wake a wait on a line that nobody has open, and a
    // closing followed by an opening between two looks is still seen.
    watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd < 0) throw SystemError("inotify_init1");
    if (inotify_add_watch(watchFd, slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        throw SystemError("inotify_add_watch " + slavePath);
    }
}

void CPtyPort::Publish() {
    // symlink() fails on any existing name, so a name that someone takes at
    // the same moment is never overwritten.
    if (symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
        if (errno == EEXIST) throw std::runtime_error(DescribeTaken(linkPath));
        throw SystemError("symlink " + linkPath);
    }
}

void CPtyPort::CloseAll() {
    for (int* fd : {&watchFd, &masterFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

CPtyPort::~CPtyPort() {
    HangUp();
}

void CPtyPort::RemoveLink() {
    // Only a link that still leads to this port's pty: a name that someone
    // took over in the meantime stays theirs.
    if (ReadLink(linkPath) == slavePath) unlink(linkPath.c_str());
}

void CPtyPort::HangUp() {
    if (!IsOpen()) return;
    RemoveLink();
    CloseAll();
}

bool CPtyPort::NobodyHasTheLineOpen() const {
    pollfd master{masterFd, 0, 0};
    return poll(&master, 1, 0) > 0 && (master.revents & POLLHUP);
}

std::vector<uint32_t> CPtyPort::TakeWatchEvents() {
    std::vector<uint32_t> events;
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = read(watchFd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            events.push_back(event->mask);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return events;
}

CPtyPort::FarEnd CPtyPort::TakeFarEndEvents() {
    FarEnd seen;
    if (!IsOpen()) return seen;
    const std::vector<uint32_t> events = TakeWatchEvents();
    const bool openNow = !NobodyHasTheLineOpen();
    // Openers are counted: a second program that opens and closes the line
    // (a port listing, udev) while the first keeps it open closes nothing.
    // A line open now was closed in between only if the count dropped to 0
    // and an opening followed. The watch merges identical events in a row
    // (two openings before a look count as one), so the count is set right
    // where the line's state shows it wrong: 0 when nobody has the line
    // open, at least 1 when someone has.
    bool everyOpenerClosed = false;
    bool reopened = false;
    for (const uint32_t event : events) {
        if ((event & IN_OPEN) && CountOpening() && everyOpenerClosed) reopened = true;
        if ((event & IN_CLOSE) && CountClosing()) everyOpenerClosed = true;
    }
    if (!openNow) openers = 0;
    if (openNow && openers == 0) openers = 1;
    seen.closed = farEndOpen && (!openNow || reopened);
    seen.opened = openNow && (!farEndOpen || seen.closed);
    farEndOpen = openNow;
    if (seen.closed && !openNow) FreeForTheNextOpener();
    return seen;
}

void CPtyPort::FreeForTheNextOpener() {
    // A program that had the terminal in exclusive use (TIOCEXCL) and ended
    // without closing its port (killed, crashed, a time-out) leaves the mode
    // set: the pty lives on with this port's master, and every later opening
    // but root's is refused "in use" with nothing holding the line. Where
    // this process may open the slave, the mode is cleared; where the mode
    // refuses it, a new pty takes the old one's place under the same name.
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        ioctl(slave, TIOCNXCL);
        close(slave);
        // This port's own opening and closing are no far end's.
        ++ownOpeningsToSkip;
        ++ownClosingsToSkip;
        return;
    }
    if (errno != EBUSY) return;
    RemoveLink();
    CloseAll();
    Open();
}

bool CPtyPort::CountOpening() {
    if (ownOpeningsToSkip > 0) {
        --ownOpeningsToSkip;
        return false;
    }
    ++openers;
    return true;
}

bool CPtyPort::CountClosing() {
    if (ownClosingsToSkip > 0) {
        --ownClosingsToSkip;
        return false;
    }
    if (openers == 0) return false;
    return --openers == 0;
}

size_t CPtyPort::DropUnread() {
    if (!IsOpen()) return 0;
    // Only a descriptor of the slave can count and discard its input.
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) return 0;
    int queued = 0;
    if (ioctl(slave, FIONREAD, &queued) != 0) queued = 0;
    tcflush(slave, TCIFLUSH);
    close(slave);
    // This port's own opening and closing are no far end's.
    ++ownOpeningsToSkip;
    ++ownClosingsToSkip;
    return queued > 0 ? static_cast<size_t>(queued) : 0;
}

void CPtyPort::Reopen() {
    if (!IsOpen()) Open();
}

std::string CPtyPort::WineComLinkPath(const std::string& winePrefix, int comNumber) {
    return winePrefix + "/dosdevices/com" + std::to_string(comNumber);
}

std::string CPtyPort::FindWineComLink(const std::string& winePrefix, int comNumber) {
    std::string prefix = winePrefix;
    const char* fromEnvironment = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    if (prefix.empty() && fromEnvironment != nullptr) prefix = fromEnvironment;
    if (prefix.empty() && home != nullptr) prefix = std::string(home) + "/.wine";
    if (prefix.empty()) {
        std::fputs("torviq-sim: --com needs --wine-prefix, $WINEPREFIX or $HOME\n", stderr);
        return "";
    }
    struct stat folder {};
    if (stat((prefix + "/dosdevices").c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        std::fprintf(stderr,
                     "torviq-sim: %s is not a Wine prefix (it has no dosdevices folder); "
                     "make it first with: WINEPREFIX=%s wineboot -i\n",
                     prefix.c_str(), prefix.c_str());
        return "";
    }
    return WineComLinkPath(prefix, comNumber);
}

size_t CPtyPort::Read(uint8_t* buffer, size_t capacity, std::chrono::microseconds timeout) {
    timespec limit{};
    const timespec* within = WaitLimit(timeout, limit);
    if (!IsOpen()) {
        ppoll(nullptr, 0, within, nullptr);  // a line that is down only passes time
        return 0;
    }
    pollfd waiting[] = {{masterFd, POLLIN, 0}, {watchFd, POLLIN, 0}};
    if (ppoll(waiting, 2, within, nullptr) <= 0) return 0;
    if (!(waiting[0].revents & POLLIN)) {
        // Nobody has the line open (POLLHUP, at once): wait for an opening.
        if (waiting[0].revents & POLLHUP) ppoll(&waiting[1], 1, within, nullptr);
        return 0;
    }
    ssize_t count = read(masterFd, buffer, capacity);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

bool CPtyPort::Write(const uint8_t* data, size_t length) {
    if (!IsOpen()) return false;
    while (length > 0) {
        ssize_t count = write(masterFd, data, length);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return false;
            pollfd waiting{masterFd, POLLOUT, 0};
            if (poll(&waiting, 1, kWriteStallMs) <= 0) return false;
            if (waiting.revents & POLLHUP) return false;  // nobody has the line open
            continue;
        }
        data += count;
        length -= static_cast<size_t>(count);
    }
    return true;
}

long CPtyPort::BaudRate() const {
    if (!IsOpen()) return 0;
    termios settings{};
    if (tcgetattr(masterFd, &settings) != 0) return 0;
    return SpeedToBaud(cfgetospeed(&settings));
}

}  // namespace torviq_sim
