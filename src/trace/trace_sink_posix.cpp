// The trace sink over POSIX files: a descriptor opened with O_APPEND, so
// that each line's single write lands whole at the end of the file, whoever
// else appends to it, and with O_NONBLOCK, so that a FIFO or pipe that is
// full or has no reader refuses a line instead of holding the call up.
// Standard error is the process's own descriptor, whose flags the library
// must not change: a pipe, FIFO or terminal behind it is opened anew,
// non-blocking, through /proc; a socket is written with send, which can be
// told not to wait; a regular file is written as it is.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/standard_streams_posix.h"
#include "trace/trace_sink.h"

namespace {

constexpr int kStderr = 2;

std::uint64_t ThreadId() {
#if defined(SYS_gettid)
    return static_cast<std::uint64_t>(syscall(SYS_gettid));
#else
    return static_cast<std::uint64_t>(getpid());
#endif
}

// The GNU strerror_r returns its text; the XSI one fills the buffer.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* text, const char*) {
    return text;
}

// Opens the trace file, never as a standard stream; -1 when it cannot be
// opened now (a FIFO without a reader is one).
int OpenTarget(const char* path) {
    return KeepOffStandardStreams(
        open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
}

// Standard error as a target that never waits: its own descriptor where
// writes to it cannot wait (a regular file, whose offset it shares with the
// program) or are sent without waiting (a socket, isSocket set); else a
// descriptor of its own (a pipe or FIFO without a reader refuses that at
// once). -1 when there is none.
int OpenStandardError(bool& isSocket) {
    struct stat status;
    // Closed, or taken by something that is no stream of the program's.
    if (fstat(kStderr, &status) != 0) return -1;
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return kStderr;
    isSocket = S_ISSOCK(status.st_mode);
    return isSocket ? kStderr : OpenTarget("/proc/self/fd/2");
}

// Writes count bytes with SIGPIPE held back for this thread: a pipe whose
// reader has gone fails the write with EPIPE, and the signal it raised is
// taken off again unless one was pending already. The host keeps its own
// SIGPIPE handling for its own writes.
ssize_t WriteWithoutSigpipe(int fd, const char* text, std::size_t count) {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous) != 0) return -1;
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    ssize_t written = 0;
    do {
        written = write(fd, text, count);
    } while (written < 0 && errno == EINTR);
    const int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace

CTraceSink::CTraceSink()
    : isOn(false), droppedLines(0), port{}, target(-1), ownsTarget(false), isSocket(false) {}

CTraceSink::~CTraceSink() {
    Stop();
}

void CTraceSink::Start(int portNumber, const char* leadsTo) {
    Stop();
    const char* named = std::getenv("TORVIQ_TRACE");
    if (named == nullptr || named[0] == '\0') return;
    if (strcasecmp(named, "stderr") == 0) {
        const int fd = OpenStandardError(isSocket);
        if (fd < 0) return;
        target = fd;
        ownsTarget = fd != kStderr;
    } else {
        const int fd = OpenTarget(named);
        if (fd < 0) return;
        target = fd;
        ownsTarget = true;
    }
    NamePort(portNumber, leadsTo);
    isOn = true;
}

void CTraceSink::Stop() {
    if (ownsTarget && target >= 0) close(static_cast<int>(target));
    target = -1;
    ownsTarget = false;
    isSocket = false;
    isOn = false;
    droppedLines = 0;
}

bool CTraceSink::WriteComposed(const CTraceText& body) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc;
    gmtime_r(&now.tv_sec, &utc);

    char buffer[kTraceLineCapacity];
    CTraceText line(buffer, static_cast<int>(sizeof buffer));
    line.AddUtcTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                    utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    line.Add(kTraceSeparator).Add("thread ").AddNumber(static_cast<std::int64_t>(ThreadId()));
    line.Add(kTraceSeparator).Add(port).Add(kTraceSeparator);
    line.Add(body.Text(), body.Length()).EndLine();

    // One write that does not wait; a signal before anything was written is
    // the only reason to write again.
    const int fd = static_cast<int>(target);
    const std::size_t length = static_cast<std::size_t>(line.Length());
    ssize_t written = 0;
    if (isSocket) {
        do {
            written = send(fd, line.Text(), length, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (written < 0 && errno == EINTR);
    } else {
        written = WriteWithoutSigpipe(fd, line.Text(), length);
    }
    return written > 0;
}

void CTraceSink::AddSystemError(CTraceText& text, unsigned long error) {
    char buffer[160];
    buffer[0] = '\0';
    const char* words =
        ErrorText(strerror_r(static_cast<int>(error), buffer, sizeof buffer), buffer);
    text.Add("(error ").AddNumber(static_cast<std::int64_t>(error)).Add(": ").Add(words).Add(")");
}

void CTraceSink::AddOpenFailure(CTraceText& text, unsigned long error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR:
            text.Add("no such port ");
            break;
        case EBUSY:
        case EWOULDBLOCK:
            text.Add("in use ");
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            text.Add("access denied ");
            break;
        case ENOTTY:
            text.Add("not a terminal ");
            break;
        default:
            text.Add("not opened ");
            break;
    }
    AddSystemError(text, error);
}
