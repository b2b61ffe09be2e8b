// CNetSocket: one TCP connection of a network line, with Nagle's delay off
// so that a request leaves in one segment at once. It only moves bytes and
// never blocks past the deadline it is given, on ClockMicros() (link/clock.h).
//
// One declaration for every system, one implementation file per system:
// net_socket_posix.cpp over POSIX sockets, net_socket_win32.cpp over
// Winsock (ws2_32, a system DLL).
#pragma once

#include <cstdint>

// How a connection attempt ended.
enum class ConnectResult : std::uint8_t {
    kConnected,
    kNameNotFound,  // the host name does not resolve
    kRefused,       // nothing listens there (a reset answered the connection)
    kNoAnswer,      // no answer by the deadline
    kFailed,        // anything else; see the error
};

// The system's codes for what a network line's opening found, as the
// thread's last error of TORVIQ_InitDevice (the public header's table);
// one definition per system. A refused or failed connection gives the
// system's own code instead.
struct NetOpenCodes {
    unsigned long nameNotFound;     // POSIX: the table's port missing
    unsigned long noAnswer;         // the system's time-out of a connection
    unsigned long inUse;            // the table's port in use
    unsigned long closed;           // the system's connection reset
    unsigned long rateRefused;      // the table's rate refused
    unsigned long optionRefused;    // the table's not a serial port
    unsigned long notALineAddress;  // the table's bad argument
};
extern const NetOpenCodes kNetOpenCodes;

// Blocks without using the CPU until the clock reaches deadlineMicros.
void SleepUntilMicros(std::int64_t deadlineMicros);
// This process's id: a connection belongs to the process that made it (a
// forked child shares its descriptor but must not use it).
long CurrentProcessId();

class CNetSocket {
public:
    CNetSocket();
    ~CNetSocket();

    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    // Resolves host (a name, or an IPv4 or IPv6 address without brackets)
    // and connects to port, trying each address in turn, all by
    // deadlineMicros. error: the system's code of a failure (0 if none).
    ConnectResult Connect(const char* host, std::uint16_t port, std::int64_t deadlineMicros,
                          unsigned long& error);
    void Close();
    bool IsOpen() const;

    // Sends count bytes, in one send as far as the system takes them;
    // false when the connection is gone or the bytes could not all go out
    // by deadlineMicros.
    bool Send(const std::uint8_t* bytes, int count, std::int64_t deadlineMicros);
    // Takes up to capacity bytes that have arrived, without waiting.
    // Returns the count (0: none yet), or -1 when the peer closed or reset
    // the connection.
    int ReceiveNow(std::uint8_t* buffer, int capacity);
    // Waits until bytes (or the peer's close) have arrived or the clock
    // reaches deadlineMicros; true when there is something to receive.
    bool WaitReadable(std::int64_t deadlineMicros);

private:
    // The socket, held as a number so that this header needs no platform
    // header: a descriptor on POSIX (-1 when closed), a SOCKET on Windows
    // (INVALID_SOCKET when closed).
    std::uintptr_t handle;
};
