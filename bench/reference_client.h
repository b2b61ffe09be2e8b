// The reference client: what a user might write by hand without the
// library. It opens the port for blocking I/O, writes the request and reads
// the reply with one blocking read of its length: ReadFile on Windows
// (reference_client.cpp), read() in C on POSIX (reference_client_posix.c,
// wrapped by reference_client_posix.cpp).
#pragma once

#include <cstdint>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

class ReferenceClient {
public:
    // Opens COM<port> at baudRate, 8N1, with a 1000 ms read time-out.
    ReferenceClient(int port, int baudRate);
    ~ReferenceClient();
    ReferenceClient(const ReferenceClient&) = delete;
    ReferenceClient& operator=(const ReferenceClient&) = delete;

    bool IsOpen() const;
    // Sends the request and reads replyLength bytes; true when all came.
    bool Exchange(const std::vector<std::uint8_t>& request, int replyLength);

private:
#if defined(_WIN32)
    HANDLE port_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    std::uint8_t reply_[256];
};
