// The reference client: what a user might write by hand in plain Win32
// without the library. It opens the port for blocking I/O, writes the
// request and reads the reply with one blocking ReadFile of its length.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

class ReferenceClient {
public:
    // Opens \\.\COM<port> at baudRate, 8N1, with a 1000 ms read time-out.
    ReferenceClient(int port, int baudRate);
    ~ReferenceClient();
    ReferenceClient(const ReferenceClient&) = delete;
    ReferenceClient& operator=(const ReferenceClient&) = delete;

    bool IsOpen() const { return port_ != INVALID_HANDLE_VALUE; }
    // Sends the request and reads replyLength bytes; true when all came.
    bool Exchange(const std::vector<std::uint8_t>& request, int replyLength);

private:
    HANDLE port_ = INVALID_HANDLE_VALUE;
    std::uint8_t reply_[256];
};
