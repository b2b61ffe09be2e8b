// The hand-written clients: what a user might write by hand without the
// library. Each opens the port, writes the request and takes a reply of a
// known length, in one of two ways:
// - blocking, the reference client: one blocking read of the reply's
//   length, ReadFile on Windows (reference_client.cpp), read() with VMIN in
//   C on POSIX (reference_client_posix.c, wrapped by
//   reference_client_posix.cpp);
// - spinning, the floor client: the least any client can do. It spins on
//   the port, taking each byte the moment it is queued and never sleeping,
//   so its exchange time is the floor of the line as the simulator serves
//   it: the wire time plus the pseudo-terminal's delivery and the
//   simulator's own wake-ups (under Wine, Wine's too). It burns a CPU while
//   it waits; it only measures.
#pragma once

#include <cstdint>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

class ReferenceClient {
public:
    enum class Wait { kBlocking, kSpinning };

    // Opens COM<port> at baudRate, 8N1, with a 1000 ms read time-out.
    ReferenceClient(int port, int baudRate, Wait wait = Wait::kBlocking);
    ~ReferenceClient();
    ReferenceClient(const ReferenceClient&) = delete;
    ReferenceClient& operator=(const ReferenceClient&) = delete;

    bool IsOpen() const;
    // Sends the request and reads replyLength bytes; true when all came.
    bool Exchange(const std::vector<std::uint8_t>& request, int replyLength);

private:
    bool SpinForReply(int replyLength);

    Wait wait_;
#if defined(_WIN32)
    HANDLE port_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    std::uint8_t reply_[256];
};
