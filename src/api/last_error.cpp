/*
 * Turns the cause a call ended with into the number its thread will see, picked from
 * kLastErrorCodes, so one switch serves both errno and Win32 codes.
 */
#include "api/last_error.h"

int LastErrorCodeOf(CallCause cause, unsigned long systemCode) {
    const LastErrorCodes& codes = kLastErrorCodes;
    switch (cause) {
        case CallCause::kNone:
            return codes.none;
        case CallCause::kOpenFailed:
            // A failed open that brought no system code would otherwise come out as 0; it becomes
            // portMissing, while a nonzero code, say 5, passes through unchanged.
            return systemCode != 0 ? static_cast<int>(systemCode) : codes.portMissing;
        case CallCause::kRateRefused:
            return codes.rateRefused;
        case CallCause::kBadArgument:
        case CallCause::kTimeoutBelowStep:
        case CallCause::kNoFrameLength:
            return codes.badArgument;
        case CallCause::kNotLive:
            return codes.notLive;
        case CallCause::kNotOpen:
            return codes.notOpen;
        case CallCause::kNotOwned:
            return codes.notOwned;
        case CallCause::kNoMemory:
            return codes.noMemory;
        case CallCause::kModuleSilent:
            return codes.moduleSilent;
        case CallCause::kLineGone:
            return codes.lineGone;
        case CallCause::kRequestHeldUp:
            return codes.requestHeldUp;
        case CallCause::kReplyCutShort:
            return codes.replyCutShort;
        case CallCause::kReplyHead:
        case CallCause::kReplyLength:
        case CallCause::kReplyTail:
            return codes.replyMalformed;
        case CallCause::kReplyChecksum:
            return codes.replyChecksum;
    }
    // Reached for a value no case names. Without a default label, compilers can warn about an
    // enumerator left out.
    return codes.replyMalformed;
}
