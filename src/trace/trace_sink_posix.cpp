// The trace sink over POSIX files: a descriptor opened with O_APPEND, so
// that each line's single write lands whole at the end of the file, whoever
// else appends to it.
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace

CTraceSink::CTraceSink() : isOn(false), port{}, target(-1), ownsTarget(false) {}

CTraceSink::~CTraceSink() {
    Stop();
}

void CTraceSink::Start(int portNumber, const char* leadsTo) {
    Stop();
    const char* named = std::getenv("TORVIQ_TRACE");
    if (named == nullptr || named[0] == '\0') return;
    if (std::strcmp(named, "stderr") == 0) {
        target = kStderr;
        ownsTarget = false;
    } else {
        const int fd = open(named, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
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
    isOn = false;
}

void CTraceSink::WriteLine(const CTraceText& body) {
    if (!isOn) return;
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

    // One write; a signal before anything was written is the only reason
    // to write again.
    ssize_t written = 0;
    do {
        written = write(static_cast<int>(target), line.Text(), static_cast<size_t>(line.Length()));
    } while (written < 0 && errno == EINTR);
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
