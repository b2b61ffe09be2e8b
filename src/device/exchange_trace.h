// What one exchange did, and the two things made of it: its cause (why it
// ended as it did, judged in one place for the last error and the trace)
// and its trace line: the stale bytes dropped before it, the request sent,
// its echo if the line returned one, what arrived after it, how long it
// took, and the result with its reason in words, written to the device's
// trace.
#pragma once

#include <cstdint>

#include "device/call_cause.h"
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
    int sentBytes = 0;      // below requestLength: the request was held up and given up
    const std::uint8_t* reply = nullptr;
    int replyCapacity = 0;
    std::int64_t received = 0;
    std::int64_t elapsedMicros = 0;
    int result = 0;
    bool traced = false;                  // the stale count and the time are taken only then
    bool lineGone = false;                // the port had failed when the exchange ended
    CallCause unsent = CallCause::kNone;  // why nothing was sent, if so
};

// Why the exchange ended as it did: kNone for RESULT_OK.
CallCause ExchangeCause(const ExchangeRecord& record);

void TraceExchange(CTraceSink& trace, const ExchangeRecord& record, CallCause cause);
