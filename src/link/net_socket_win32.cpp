// Winsock 2 (ws2_32.dll, part of every Windows since 98 and of Wine). The
// socket is non-blocking; every wait is a select() bounded by a deadline.
// winsock2.h before windows.h, which would bring the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cstdio>

#include "link/clock.h"
#include "link/net_socket.h"

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

// The class keeps its socket as a plain integer, which is turned back into Winsock's own type for
// each call.
SOCKET AsSocket(std::uintptr_t handle) {
    return static_cast<SOCKET>(handle);
}

// The time until deadlineMicros for select; zero once passed.
timeval TimeUntil(std::int64_t deadlineMicros) {
    // Clamped because select refuses a negative time with an error, whereas zero makes it look
    // once and return. With 2,500,000 microseconds left the result is 2 seconds and 500,000
    // microseconds.
    std::int64_t left = deadlineMicros - ClockMicros();
    if (left < 0) left = 0;
    timeval wait;
    wait.tv_sec = static_cast<long>(left / kMicrosPerSecond);
    wait.tv_usec = static_cast<long>(left % kMicrosPerSecond);
    return wait;
}

// Waits for the socket to become writable (or fail, for a connection
// under way) by deadlineMicros: 1 writable, 0 time up, -1 failed.
int WaitWritable(SOCKET s, std::int64_t deadlineMicros) {
    fd_set writable;
    // Winsock reports a failed non-blocking connect in the exception set, not the writable one.
    // Without this set a refused connection would look like silence until the deadline.
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait = TimeUntil(deadlineMicros);
    // Winsock ignores the first argument. The return values for time up (0) and SOCKET_ERROR (-1)
    // already match this function's own, so they pass straight through.
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready <= 0) return ready;
    return FD_ISSET(s, &writable) ? 1 : -1;
}

}  // namespace

const NetOpenCodes kNetOpenCodes = {
    WSAHOST_NOT_FOUND,       WSAETIMEDOUT,           ERROR_ACCESS_DENIED, WSAECONNRESET,
    ERROR_INVALID_PARAMETER, ERROR_INVALID_FUNCTION, ERROR_BAD_ARGUMENTS};

// Loops because Sleep counts in whole milliseconds and may end slightly early: the clock, not
// Sleep, decides when the deadline has come.
void SleepUntilMicros(std::int64_t deadlineMicros) {
    for (;;) {
        const std::int64_t left = deadlineMicros - ClockMicros();
        if (left <= 0) return;
        // Rounded up, so that 1500 microseconds sleep 2 ms and the last fraction of a millisecond
        // does not become Sleep(0) in a busy loop.
        Sleep(static_cast<DWORD>((left + 999) / 1000));
    }
}

long CurrentProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

CNetSocket::CNetSocket() : handle(static_cast<std::uintptr_t>(INVALID_SOCKET)) {}

CNetSocket::~CNetSocket() {
    Close();
}

bool CNetSocket::IsOpen() const {
    return AsSocket(handle) != INVALID_SOCKET;
}

// Resetting the handle makes a second call do nothing, which keeps closesocket and WSACleanup at
// one each per connection although Connect and the destructor both call this.
void CNetSocket::Close() {
    if (!IsOpen()) return;
    closesocket(AsSocket(handle));
    handle = static_cast<std::uintptr_t>(INVALID_SOCKET);
    WSACleanup();  // one for the WSAStartup of each connection
}

// Resolves the host and tries its addresses in the order given, all under one shared deadline,
// keeping the first that connects. After a successful WSAStartup, each path that fails calls
// WSACleanup here; on success that call is left to Close. When several addresses fail, error holds
// the code of the last one tried.
ConnectResult CNetSocket::Connect(const char* host, std::uint16_t port, std::int64_t deadlineMicros,
                                  unsigned long& error) {
    Close();
    error = 0;
    WSADATA data;
    const int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) {
        error = static_cast<unsigned long>(started);
        return ConnectResult::kFailed;
    }
    // The longest port, 65535, takes five digits and the terminator.
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // Windows has no lookup that a deadline bounds on every version: a
    // resolver that does not answer holds the caller for its own time-out.
    const int status = getaddrinfo(host, service, &hints, &found);
    if (status != 0) {
        WSACleanup();
        error = static_cast<unsigned long>(status);
        // getaddrinfo returns its code directly, so WSAGetLastError is not asked. A temporary
        // resolver failure counts as a name not found too.
        return status == WSAHOST_NOT_FOUND || status == WSANO_DATA || status == WSATRY_AGAIN
                   ? ConnectResult::kNameNotFound
                   : ConnectResult::kFailed;
    }
    ConnectResult result = ConnectResult::kFailed;
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const SOCKET s = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (s == INVALID_SOCKET) {
            error = static_cast<unsigned long>(WSAGetLastError());
            continue;
        }
        // Set before connect, which then returns at once with WSAEWOULDBLOCK and leaves the
        // waiting to WaitWritable and its deadline.
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        int connected = connect(s, at->ai_addr, static_cast<int>(at->ai_addrlen));
        if (connected != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            const int ready = WaitWritable(s, deadlineMicros);
            if (ready == 0) {
                closesocket(s);
                result = ConnectResult::kNoAnswer;
                error = static_cast<unsigned long>(WSAETIMEDOUT);
                break;  // the time is used up
            }
            // The wait tells only that the attempt has ended; SO_ERROR tells how. Its code is put
            // back as the last error so that the failure branch below reads it the same way as
            // that of a connect that failed at once.
            int soError = 0;
            int length = sizeof soError;
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length);
            WSASetLastError(soError);
            connected = ready > 0 && soError == 0 ? 0 : -1;
        }
        if (connected != 0) {
            const int code = WSAGetLastError();
            error = static_cast<unsigned long>(code);
            result = code == WSAECONNREFUSED ? ConnectResult::kRefused : ConnectResult::kFailed;
            closesocket(s);
            continue;
        }
        BOOL on = TRUE;
        // Turns off Nagle's algorithm, so that a small write is not held back until earlier data
        // are acknowledged.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        // From here the object owns the socket, and Close releases it.
        handle = static_cast<std::uintptr_t>(s);
        result = ConnectResult::kConnected;
        error = 0;
        break;
    }
    freeaddrinfo(found);
    if (result != ConnectResult::kConnected) WSACleanup();
    return result;
}

// True means that the system has buffered all the bytes, not that the peer has them. The deadline
// matters only while the send buffer is full. After false, part of the data may already have gone
// out, and the socket stays open.
bool CNetSocket::Send(const std::uint8_t* bytes, int count, std::int64_t deadlineMicros) {
    if (!IsOpen()) return false;
    while (count > 0) {
        const int sent = send(AsSocket(handle), reinterpret_cast<const char*>(bytes), count, 0);
        if (sent > 0) {
            bytes += sent;
            count -= sent;
            continue;
        }
        if (sent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return false;
        if (WaitWritable(AsSocket(handle), deadlineMicros) <= 0) return false;
    }
    return true;
}

// Gives a positive count, 0 when nothing has arrived yet, or -1 when the connection is closed or
// failed. The capacity must be above zero, as a recv of no bytes also returns 0 and would pass for
// the peer closing.
int CNetSocket::ReceiveNow(std::uint8_t* buffer, int capacity) {
    if (!IsOpen()) return -1;
    const int got = recv(AsSocket(handle), reinterpret_cast<char*>(buffer), capacity, 0);
    if (got > 0) return got;
    if (got == 0) return -1;  // the peer closed
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// Also true when the peer has closed, since select then reports the socket readable; the
// ReceiveNow that follows tells the two apart. False covers time up, a failed select and a socket
// that is not open.
bool CNetSocket::WaitReadable(std::int64_t deadlineMicros) {
    if (!IsOpen()) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(AsSocket(handle), &readable);
    timeval wait = TimeUntil(deadlineMicros);
    return select(0, &readable, nullptr, nullptr, &wait) > 0;
}
