// The trace line of one exchange: the stale bytes dropped before it, the
// request sent, its echo if the line returned one, what arrived after it,
// how long it took, and the result with its reason in words, written to the
// device's trace.
#pragma once

#include <cstdint>

#include "device/protocol.h"
#include "trace/trace_sink.h"

struct ExchangeRecord {
    ExchangeRecord(const protocol::Command& command, std::int64_t expectedLength)
        : command(command), expectedLength(expectedLength) {}

    const protocol::Command& command;
    std::int64_t expectedLength;
    int address = 0;  // the low 8 bits, as sent
    int stepMs = 0;
    int waitedMs = 0;  // the wait for the first byte: the time-out in whole steps
    int staleBytes = 0;
    bool echoDropped = false;  // an echoing line's copy of the request came first
    std::uint8_t request[protocol::kMaxRequestLength] = {};
    int requestLength = 0;  // 0: nothing was sent
    const std::uint8_t* reply = nullptr;
    int replyCapacity = 0;
    std::int64_t received = 0;
    std::int64_t elapsedMicros = 0;
    int result = 0;
};

void TraceExchange(CTraceSink& trace, const ExchangeRecord& record);
