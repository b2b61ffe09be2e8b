// The last error on Win32: SetLastError, with the header's codes. (Built
// natively too, on the stand-in platform, where the header has the POSIX
// ones: the system's constants are the source, checked against the header
// where it is Windows'.)
#include "api/last_error.h"
#include "platform/win32.h"
#include "torviq_dll.h"

const LastErrorCodes kLastErrorCodes = {
    ERROR_SUCCESS,           ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER,
    ERROR_BAD_ARGUMENTS,     ERROR_INVALID_HANDLE, ERROR_NOT_READY,
    ERROR_INVALID_HANDLE,  // no fork on Windows: never given
    ERROR_NOT_ENOUGH_MEMORY, ERROR_TIMEOUT,        ERROR_DEVICE_NOT_CONNECTED,
    ERROR_WRITE_FAULT,       ERROR_SEM_TIMEOUT,    ERROR_CRC,
    ERROR_INVALID_DATA,
};

#if defined(_WIN32)
static_assert(TORVIQ_ERROR_PORT_MISSING == ERROR_FILE_NOT_FOUND, "the header's table");
static_assert(TORVIQ_ERROR_PORT_IN_USE == ERROR_ACCESS_DENIED, "the header's table");
static_assert(TORVIQ_ERROR_NOT_SERIAL_PORT == ERROR_INVALID_FUNCTION, "the header's table");
static_assert(TORVIQ_ERROR_RATE_REFUSED == ERROR_INVALID_PARAMETER, "the header's table");
static_assert(TORVIQ_ERROR_BAD_ARGUMENT == ERROR_BAD_ARGUMENTS, "the header's table");
static_assert(TORVIQ_ERROR_NOT_LIVE == ERROR_INVALID_HANDLE, "the header's table");
static_assert(TORVIQ_ERROR_NOT_OPEN == ERROR_NOT_READY, "the header's table");
static_assert(TORVIQ_ERROR_NO_REPLY == ERROR_TIMEOUT, "the header's table");
static_assert(TORVIQ_ERROR_LINE_GONE == ERROR_DEVICE_NOT_CONNECTED, "the header's table");
static_assert(TORVIQ_ERROR_REPLY_CUT_SHORT == ERROR_SEM_TIMEOUT, "the header's table");
static_assert(TORVIQ_ERROR_REPLY_CHECKSUM == ERROR_CRC, "the header's table");
static_assert(TORVIQ_ERROR_REPLY_MALFORMED == ERROR_INVALID_DATA, "the header's table");
static_assert(TORVIQ_ERROR_REQUEST_HELD_UP == ERROR_WRITE_FAULT, "the header's table");
static_assert(TORVIQ_ERROR_NO_MEMORY == ERROR_NOT_ENOUGH_MEMORY, "the header's table");
#endif

void SetThreadLastError(int code) {
    SetLastError(static_cast<DWORD>(code));
}
