// The module commands the benchmark measures, each both as the library call
// and as the request frame and reply length a hand-written client uses.
#pragma once

#include <cstdint>
#include <vector>

#include "torviq_dll.h"

constexpr int kModule = 1;
constexpr int kReplyTimeoutMs = 1000;

struct Command {
    const char* name;
    std::vector<std::uint8_t> request;  // the whole frame, checksum and tail included
    int replyLength;
    int (*call)(TORVIQ_HANDLE device);  // RESULT_OK when the exchange succeeded
};

std::vector<Command> Commands();

// The physical floor: the request's and the reply's time on the wire at 10
// bits per byte. No client can finish an exchange sooner.
double WireMs(const Command& command, int baudRate);
