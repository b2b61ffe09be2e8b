// The thread's last error, the one channel through which the exports say
// why a call failed: errno on POSIX, SetLastError on Win32, with the codes
// of the public header's table.
//
// An export sets it as it returns, after everything else it did: a lock
// released, a port closed, a device freed may all change errno or the Win32
// last error on their way. CLastErrorOnReturn, declared first in the
// export, is destroyed last.
#pragma once

#include "device/call_cause.h"

// The header's table in the system's own codes, one definition per system
// (last_error_posix.cpp, last_error_win32.cpp).
struct LastErrorCodes {
    int none;
    int portMissing;
    int rateRefused;
    int badArgument;
    int notLive;
    int notOpen;
    int notOwned;
    int noMemory;
    int moduleSilent;
    int lineGone;
    int requestHeldUp;
    int replyCutShort;
    int replyChecksum;
    int replyMalformed;
};
extern const LastErrorCodes kLastErrorCodes;

// The code of the table for `cause`; for kOpenFailed the link's own code of
// the failed open, `systemCode`.
int LastErrorCodeOf(CallCause cause, unsigned long systemCode);

// Sets the calling thread's last error to `code`.
void SetThreadLastError(int code);

class CLastErrorOnReturn {
public:
    CLastErrorOnReturn() = default;
    ~CLastErrorOnReturn() { SetThreadLastError(LastErrorCodeOf(cause, systemCode)); }
    CLastErrorOnReturn(const CLastErrorOnReturn&) = delete;
    CLastErrorOnReturn& operator=(const CLastErrorOnReturn&) = delete;

    void Set(CallCause why, unsigned long code = 0) {
        cause = why;
        systemCode = code;
    }

private:
    CallCause cause = CallCause::kNone;
    unsigned long systemCode = 0;
};
