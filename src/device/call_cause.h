// Why the last call on a device ended as it did. The device sets it in
// each operation; the export layer turns it into the thread's last error
// (api/last_error.h) and the trace into words (exchange_trace.cpp). The
// reply's causes are as fine as the trace words them; the last error joins
// head, length byte and tail into one "malformed".
#pragma once

#include <cstdint>

enum class CallCause : std::uint8_t {
    kNone,              // RESULT_OK, a port opened
    kOpenFailed,        // the port did not open: the link's code says why
    kRateRefused,       // a baud rate of 0 or below
    kBadArgument,       // a null pointer, a reversed channel range
    kTimeoutBelowStep,  // a reply time-out below one step: nothing sent
    kNoFrameLength,     // a reply of a length no frame can have
    kNotLive,           // the handle is not live (export layer)
    kNotOpen,           // the port never opened
    kNotOwned,          // a device that a forked child inherited
    kNoMemory,          // no device could be made (export layer)
    kModuleSilent,      // no byte within the time-out
    kLineGone,          // the port failed or is gone
    kRequestHeldUp,     // the request did not leave the line in time
    kReplyCutShort,     // fewer bytes than the reply's length in time
    kReplyHead,         // the reply's checks, in the order they are made
    kReplyLength,
    kReplyTail,
    kReplyChecksum,
};
