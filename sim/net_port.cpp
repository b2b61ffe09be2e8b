/*
 * Serves the simulated line on a listening TCP socket with at most one client socket beside it.
 * Read drives the connection: it waits on both sockets, takes or refuses new clients, notices when
 * the client goes and, in RFC 2217 mode, passes the bytes through the Telnet decoder and sends its
 * answers. A listenFd of 0 or more means the line is up, a clientFd of 0 or more that the far end
 * has it open. Openings and closings gather in events until TakeFarEndEvents hands them over and
 * clears them.
 */
#include "net_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "link/telnet_output.h"
#include "wait_limit.h"

namespace torviq_sim {

CNetPort::CNetPort(const std::string& host, int port, bool rfc2217,
                   const std::function<void(const std::string&)>& log)
    : host(host), port(port), rfc2217(rfc2217), log(log), telnet(log) {
    Listen();
}

CNetPort::~CNetPort() {
    HangUp();
}

std::string CNetPort::Address() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return std::string(rfc2217 ? "rfc2217" : "tcp") + "://" + (ipv6 ? "[" + host + "]" : host) +
           ":" + std::to_string(port);
}

void CNetPort::Listen() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        throw std::runtime_error(host + ": " + gai_strerror(status));
    }
    std::string failure = "no address";
    for (addrinfo* at = found; at != nullptr && listenFd < 0; at = at->ai_next) {
        const int fd =
            socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd < 0) continue;
        // Listening again after a hang-up finds the port free at once.
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, 4) != 0) {
            failure = std::strerror(errno);
            close(fd);
            continue;
        }
        listenFd = fd;
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
            // A port of 0 is replaced by the one the system picked, so Address() shows the real
            // port and Reopen() listens on the same one after a hang-up.
            port = ntohs(bound.ss_family == AF_INET6
                             ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        }
    }
    freeaddrinfo(found);
    if (listenFd < 0) throw std::runtime_error("listen on " + Address() + ": " + failure);
}

void CNetPort::HangUp() {
    CloseClient();
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
}

void CNetPort::Reopen() {
    if (!IsOpen()) Listen();
}

void CNetPort::CloseClient() {
    if (clientFd < 0) return;
    close(clientFd);
    clientFd = -1;
    // An opening not yet taken is cancelled, so a client that came and went between two looks is
    // reported as a closing only.
    events.closed = true;
    events.opened = false;
}

void CNetPort::Accept() {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // A client that closed just before the next one connected is gone:
    // its close is taken first.
    if (clientFd >= 0) {
        uint8_t probe = 0;
        // recv gives 0 here only when the client has closed and nothing it sent is left unread;
        // MSG_PEEK keeps a waiting byte for Read.
        if (recv(clientFd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) CloseClient();
    }
    if (clientFd >= 0) {
        log("(a second client refused: the line is in use)");
        close(fd);
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    clientFd = fd;
    events.opened = true;
    if (rfc2217) telnet.Start();
}

CLinePort::FarEnd CNetPort::TakeFarEndEvents() {
    const FarEnd seen = events;
    events = FarEnd();
    return seen;
}

size_t CNetPort::Read(uint8_t* buffer, size_t capacity, std::chrono::microseconds timeout) {
    timespec limit{};
    const timespec* within = WaitLimit(timeout, limit);
    if (!IsOpen()) {
        ppoll(nullptr, 0, within, nullptr);  // a line that is down only passes time
        return 0;
    }
    pollfd waiting[] = {{listenFd, POLLIN, 0}, {clientFd, POLLIN, 0}};
    const nfds_t count = clientFd >= 0 ? 2 : 1;
    if (ppoll(waiting, count, within, nullptr) <= 0) return 0;
    if (waiting[0].revents & POLLIN) {
        Accept();
        // Accept may have replaced the client, and waiting[1] still describes the old socket.
        // Returning also lets the caller see the opening before the new client's first byte.
        if (events.opened) return 0;
    }
    // Any event counts, not just POLLIN: after a hang-up or an error the recv below finds that the
    // client is gone.
    if (count < 2 || waiting[1].revents == 0) return 0;
    // capacity must be above 0: a recv of no bytes returns 0, which is taken below for the
    // client's closing.
    const ssize_t received = recv(clientFd, buffer, capacity, 0);
    if (received <= 0) {
        if (received < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        CloseClient();
        return 0;
    }
    if (!rfc2217) return static_cast<size_t>(received);
    const int data = telnet.Feed(buffer, static_cast<int>(received), buffer);
    SendTelnetOutput();
    return static_cast<size_t>(data);
}

void CNetPort::SendTelnetOutput() {
    telnet::CTelnetOutput& output = telnet.Output();
    if (output.IsEmpty()) return;
    SendAll(output.Bytes(), static_cast<size_t>(output.Length()));
    output.Clear();
}

bool CNetPort::SendAll(const uint8_t* bytes, size_t length) {
    while (length > 0 && clientFd >= 0) {
        // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE, which ends
        // the process by default.
        const ssize_t sent = send(clientFd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                CloseClient();
                return false;
            }
            pollfd waiting{clientFd, POLLOUT, 0};
            // The limit holds for each stall, not for the whole send. On a time-out the client
            // stays connected and may have received part of the bytes.
            if (poll(&waiting, 1, kWriteStallMs) <= 0) return false;
            continue;
        }
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return length == 0;
}

bool CNetPort::Write(const uint8_t* data, size_t length) {
    if (clientFd < 0) return false;
    if (!rfc2217) return SendAll(data, length);
    // Telnet sends a data byte 0xFF twice, so the worst case is double the length: three such
    // bytes need six.
    escaped.resize(2 * length);
    const int count = telnet::EscapeData(data, static_cast<int>(length), escaped.data());
    return SendAll(escaped.data(), static_cast<size_t>(count));
}

}  // namespace torviq_sim
