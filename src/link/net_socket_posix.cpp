/*
 * Keeps one TCP connection on a nonblocking socket and bounds its waits by a deadline on
 * ClockMicros(). Connect resolves the name, tries the found addresses in turn and stores the
 * descriptor only once one has answered; Send, ReceiveNow and WaitReadable work on that descriptor
 * and fail at once while there is none. A name lookup that outlasts its deadline moves to a list
 * shared by all threads, which the next lookup clears of those that have ended.
 */
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "link/clock.h"
#include "link/net_socket.h"
#include "platform/standard_streams_posix.h"

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

// Milliseconds until deadlineMicros, rounded up, for poll; 0 once passed.
int MillisUntil(std::int64_t deadlineMicros) {
    const std::int64_t left = deadlineMicros - ClockMicros();
    if (left <= 0) return 0;
    // 1 microsecond left gives 1 ms, 1500 give 2. Rounded down, the last fraction would be 0 and
    // poll would report a time-out before the deadline.
    const std::int64_t millis = (left + 999) / 1000;
    return millis > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(millis);
}

// One name lookup with what it points to: it must stay in place until the
// lookup has ended, which may be after the caller gave it up.
struct Lookup {
    gaicb request;
    addrinfo hints;
    char name[256];
    char service[8];
    Lookup* next;
};

// Lookups given up before they ended, freed once they have (at the next
// lookup). Devices on other threads look names up too.
std::mutex abandonedLock;
Lookup* abandoned = nullptr;

void FreeLookup(Lookup* lookup) {
    // Takes only a lookup that has ended. One that succeeded after its caller gave up still holds
    // an address list that nobody else will free.
    if (gai_error(&lookup->request) == 0 && lookup->request.ar_result != nullptr) {
        freeaddrinfo(lookup->request.ar_result);
    }
    delete lookup;
}

void ReapAbandoned() {
    const std::lock_guard<std::mutex> hold(abandonedLock);
    for (Lookup** at = &abandoned; *at != nullptr;) {
        Lookup* lookup = *at;
        if (gai_error(&lookup->request) == EAI_INPROGRESS) {
            at = &lookup->next;
            continue;
        }
        *at = lookup->next;
        FreeLookup(lookup);
    }
}

// Resolves host:port by deadlineMicros (getaddrinfo_a, so that a resolver
// that does not answer cannot hold the caller past it). 0 or an EAI_ code;
// EAI_AGAIN once the deadline passed. found is the caller's to free.
int Resolve(const char* host, std::uint16_t port, std::int64_t deadlineMicros, addrinfo*& found) {
    ReapAbandoned();
    found = nullptr;
    // On the heap, because a lookup given up may still be written to after this returns. The
    // parentheses zero the fields of hints not set below, as getaddrinfo requires.
    Lookup* lookup = new (std::nothrow) Lookup();
    if (lookup == nullptr) return EAI_MEMORY;
    std::snprintf(lookup->name, sizeof lookup->name, "%s", host);
    std::snprintf(lookup->service, sizeof lookup->service, "%u", static_cast<unsigned>(port));
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    lookup->request.ar_name = lookup->name;
    lookup->request.ar_service = lookup->service;
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete lookup;
        return EAI_SYSTEM;
    }
    for (;;) {
        const int status = gai_error(&lookup->request);
        if (status != EAI_INPROGRESS) {
            // The address list is a separate allocation, so it outlives the Lookup deleted here.
            found = status == 0 ? lookup->request.ar_result : nullptr;
            delete lookup;
            return status;
        }
        const std::int64_t left = deadlineMicros - ClockMicros();
        if (left <= 0) break;
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left / kMicrosPerSecond);
        wait.tv_nsec = static_cast<long>(left % kMicrosPerSecond) * 1000;
        const gaicb* const pending[] = {&lookup->request};
        // The result is not needed: after an answer, a signal or the time-out, the next pass reads
        // the status and the clock again.
        gai_suspend(pending, 1, &wait);
    }
    // A lookup already being worked on cannot be cancelled, so it is not deleted here whatever the
    // outcome; ReapAbandoned frees it once it has ended.
    gai_cancel(&lookup->request);
    const std::lock_guard<std::mutex> hold(abandonedLock);
    lookup->next = abandoned;
    abandoned = lookup;
    return EAI_AGAIN;
}

}  // namespace

// Listed in the member order of NetOpenCodes, from ENOENT for nameNotFound to EDOM for
// notALineAddress; a changed order there would silently swap the codes.
const NetOpenCodes kNetOpenCodes = {ENOENT, ETIMEDOUT, EBUSY, ECONNRESET, EINVAL, ENOTTY, EDOM};

void SleepUntilMicros(std::int64_t deadlineMicros) {
    const std::int64_t now = ClockMicros();
    if (deadlineMicros <= now) return;
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadlineMicros / kMicrosPerSecond);
    until.tv_nsec = static_cast<long>(deadlineMicros % kMicrosPerSecond) * 1000;
    // The wake-up time is absolute, so a sleep cut short by a signal resumes without growing
    // longer. ClockMicros() has to count on CLOCK_MONOTONIC for the deadline to fit.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

long CurrentProcessId() {
    return static_cast<long>(getpid());
}

namespace {

constexpr std::uintptr_t kClosed = ~std::uintptr_t{0};

}  // namespace

CNetSocket::CNetSocket() : handle(kClosed) {}

CNetSocket::~CNetSocket() {
    Close();
}

bool CNetSocket::IsOpen() const {
    return handle != kClosed;
}

void CNetSocket::Close() {
    if (IsOpen()) close(static_cast<int>(handle));
    handle = kClosed;
}

ConnectResult CNetSocket::Connect(const char* host, std::uint16_t port, std::int64_t deadlineMicros,
                                  unsigned long& error) {
    Close();
    error = 0;
    addrinfo* found = nullptr;
    const int status = Resolve(host, port, deadlineMicros, found);
    // The resolver can give EAI_AGAIN by itself for a passing failure; only the clock tells that
    // from a deadline run out. Before the deadline it counts as a name not found.
    if (status == EAI_AGAIN && ClockMicros() >= deadlineMicros) return ConnectResult::kNoAnswer;
    if (status != 0) {
        // The EAI_ codes of glibc are negative: EAI_NONAME, -2, becomes 2.
        error = static_cast<unsigned long>(status == EAI_SYSTEM ? errno : -status);
        return status == EAI_SYSTEM ? ConnectResult::kFailed : ConnectResult::kNameNotFound;
    }
    ConnectResult result = ConnectResult::kFailed;
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const int s = KeepOffStandardStreams(
            socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
        if (s < 0) {
            error = static_cast<unsigned long>(errno);
            continue;
        }
        int connected = connect(s, at->ai_addr, at->ai_addrlen);
        if (connected != 0 && errno == EINPROGRESS) {
            pollfd waiting{s, POLLOUT, 0};
            int ready = 0;
            while ((ready = poll(&waiting, 1, MillisUntil(deadlineMicros))) < 0 && errno == EINTR) {
            }
            if (ready == 0) {
                close(s);
                result = ConnectResult::kNoAnswer;
                error = static_cast<unsigned long>(ETIMEDOUT);
                break;  // the time is used up
            }
            // poll reports a failed connection as writable too, so SO_ERROR decides. It goes into
            // errno, where the code below also finds the error of a connect that failed at once.
            int soError = 0;
            socklen_t length = sizeof soError;
            getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length);
            errno = soError;
            connected = soError == 0 ? 0 : -1;
        }
        if (connected != 0) {
            // Read before close can change errno. A later address overwrites both values, so an
            // earlier refusal can be replaced by another failure.
            error = static_cast<unsigned long>(errno);
            result = errno == ECONNREFUSED ? ConnectResult::kRefused : ConnectResult::kFailed;
            close(s);
            continue;
        }
        const int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        handle = static_cast<std::uintptr_t>(s);
        result = ConnectResult::kConnected;
        error = 0;
        break;
    }
    freeaddrinfo(found);
    return result;
}

bool CNetSocket::Send(const std::uint8_t* bytes, int count, std::int64_t deadlineMicros) {
    if (!IsOpen()) return false;
    const int fd = static_cast<int>(handle);
    while (count > 0) {
        // Without MSG_NOSIGNAL a peer that is gone would raise SIGPIPE, which by default ends the
        // process.
        const ssize_t sent = send(fd, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            count -= static_cast<int>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The send buffer is full. With 200 of 300 bytes taken, bytes and count already stand at
        // the last 100, and sending resumes there.
        pollfd waiting{fd, POLLOUT, 0};
        if (poll(&waiting, 1, MillisUntil(deadlineMicros)) <= 0) return false;
    }
    return true;
}

int CNetSocket::ReceiveNow(std::uint8_t* buffer, int capacity) {
    if (!IsOpen()) return -1;
    const int fd = static_cast<int>(handle);
    for (;;) {
        // capacity must be above 0: recv returns 0 for an empty buffer too, which would pass for a
        // closed connection.
        const ssize_t got = recv(fd, buffer, static_cast<std::size_t>(capacity), 0);
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return -1;  // the peer closed
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

bool CNetSocket::WaitReadable(std::int64_t deadlineMicros) {
    if (!IsOpen()) return false;
    pollfd waiting{static_cast<int>(handle), POLLIN, 0};
    for (;;) {
        const int ready = poll(&waiting, 1, MillisUntil(deadlineMicros));
        // A hang-up or an error also counts as ready; ReceiveNow then tells it from data.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}
