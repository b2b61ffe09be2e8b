// The last error on POSIX: errno, with the header's codes.
#include <cerrno>

#include "api/last_error.h"
#include "torviq_dll.h"

// Values match the fields of LastErrorCodes by position alone, and all are int: a swapped pair
// would still compile.
const LastErrorCodes kLastErrorCodes = {
    TORVIQ_ERROR_NONE,           TORVIQ_ERROR_PORT_MISSING,    TORVIQ_ERROR_RATE_REFUSED,
    TORVIQ_ERROR_BAD_ARGUMENT,   TORVIQ_ERROR_NOT_LIVE,        TORVIQ_ERROR_NOT_OPEN,
    TORVIQ_ERROR_NOT_OWNED,      TORVIQ_ERROR_NO_MEMORY,       TORVIQ_ERROR_NO_REPLY,
    TORVIQ_ERROR_LINE_GONE,      TORVIQ_ERROR_REQUEST_HELD_UP, TORVIQ_ERROR_REPLY_CUT_SHORT,
    TORVIQ_ERROR_REPLY_CHECKSUM, TORVIQ_ERROR_REPLY_MALFORMED,
};

void SetThreadLastError(int code) {
    // errno is separate for each thread, so other threads' values stay untouched.
    errno = code;
}
