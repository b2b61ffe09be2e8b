// The trace lines a link writes about its port: each opening, with the
// system's reason when it failed ("reopen" for a port that had failed),
// each closing, and the moment the port is found gone. Called only while
// the link's trace is on (IsTracing).
#pragma once

#include <cstdint>

#include "trace/trace_sink.h"

// Whether a link that traces to `trace` (null: nowhere) traces now.
inline bool IsTracing(const CTraceSink* trace) {
    return trace != nullptr && trace->IsOn();
}

// "open /dev/ttyUSB0 at 9600 baud | opened", or "reopen ..." when the port
// had failed.
void TraceOpened(CTraceSink& trace, bool reopening, const char* path, std::uint32_t baudRate);
// "open COM3 at 9600 baud | not opened: no such port (error 2: ...)". With
// reason null, the words come from error; else reason, then the error's
// text unless error is 0.
void TraceNotOpened(CTraceSink& trace, bool reopening, const char* path, std::uint32_t baudRate,
                    const char* reason, unsigned long error);
// "close | closed"
void TraceClosed(CTraceSink& trace);
// "port gone | calls wait out their time-out; the next one opens the port
// again"
void TracePortGone(CTraceSink& trace);
