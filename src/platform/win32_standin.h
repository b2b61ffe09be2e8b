// Declarations of the Win32 types, constants and functions that the library
// uses, for native (non-Windows) builds. Written from what the library needs;
// layouts follow the documented Win32 records so that sizes match (DCB is 28
// bytes, OSVERSIONINFOA 148). The functions are defined by whoever links the
// library natively, in practice the test double of the platform.
#pragma once

#include <cstdint>

// Win32 spells these names its own way, not the project's.
// NOLINTBEGIN(readability-identifier-naming)

typedef std::uint32_t DWORD;
typedef std::uint16_t WORD;
typedef std::uint8_t BYTE;
typedef int BOOL;
// Fixed at 32 bits as on Windows; the native long has 64 bits on many systems.
typedef std::int32_t LONG;
typedef LONG LSTATUS;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
// UTF-16 code units, as on Windows (wchar_t is wider elsewhere).
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef std::uintptr_t ULONG_PTR;
typedef void* HANDLE;
typedef DWORD REGSAM;
typedef struct StandinRegistryKey* HKEY;
typedef HKEY* PHKEY;
typedef struct StandinSecurityAttributes* LPSECURITY_ATTRIBUTES;

#define WINAPI
#define TRUE 1
#define FALSE 0

// What CreateFileA and CreateFileW return on failure. It is not null, so a null test would take a
// failed open for a good one.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define MAXDWORD 0xFFFFFFFFu

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_APPEND_DATA 0x00000004u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_ALWAYS 4u
#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001u
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002u
// The cast wraps -12 to 0xFFFFFFF4, since DWORD is unsigned.
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

#define NOPARITY 0
// A code for the StopBits field, not a count: 0 means one stop bit.
#define ONESTOPBIT 0

#define PURGE_TXABORT 0x0001u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// The access right a handle from OpenThread needs before WaitForSingleObject can wait on it.
#define SYNCHRONIZE 0x00100000u
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u

#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_NOT_READY 21L
#define ERROR_CRC 23L
#define ERROR_WRITE_FAULT 29L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_SEM_TIMEOUT 121L
#define ERROR_INVALID_NAME 123L
#define ERROR_BAD_ARGUMENTS 160L
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#define ERROR_TIMEOUT 1460L
// From RegEnumValueW when a buffer is too small for the value; ListComPorts skips such a value and
// goes on with the next index.
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L

#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#define KEY_READ 0x00020019u
#define REG_SZ 1u

#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u

// Offset and OffsetHigh are the low and high halves of one 64-bit file position; for LockFileEx
// they give the start of the locked range.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

// Only the 64-bit view of the Win32 union is used.
struct LARGE_INTEGER {
    std::int64_t QuadPart;
};

// Times are in milliseconds. A read's total limit is the multiplier times the bytes asked for,
// plus the constant: 10 bytes with multiplier 2 and constant 50 give 70. Zero in both means no
// total limit.
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
typedef COMMTIMEOUTS* LPCOMMTIMEOUTS;

// The bit fields add up to 32 bits, one DWORD, so the record is 12 bytes of DWORDs, 6 of WORDs, 8
// single bytes and a last WORD: 28 with no padding. Moving or widening a field would shift those
// after it.
struct DCB {
    // Holds sizeof(DCB), set by the caller before the record goes to GetCommState or SetCommState.
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
typedef DCB* LPDCB;

struct COMSTAT {
    DWORD fFlags;  // the CTS/DSR/... hold bits; the library never looks at them
    DWORD cbInQue;
    DWORD cbOutQue;
};
typedef COMSTAT* LPCOMSTAT;

struct OSVERSIONINFOA {
    // Must hold the record's size before GetVersionExA is called, or the call fails. Five DWORDs
    // and 128 characters make the 148 bytes.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;

// A slim reader/writer lock: one pointer-sized word, released when zero.
struct SRWLOCK {
    void* Ptr;
};
typedef SRWLOCK* PSRWLOCK;
#define SRWLOCK_INIT \
    { nullptr }
// A condition variable: one pointer-sized word, CONDITION_VARIABLE_INIT.
struct CONDITION_VARIABLE {
    void* Ptr;
};
typedef CONDITION_VARIABLE* PCONDITION_VARIABLE;
#define CONDITION_VARIABLE_INIT \
    { nullptr }
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

static_assert(sizeof(LARGE_INTEGER) == 8, "LARGE_INTEGER must have the Win32 size");
static_assert(sizeof(DCB) == 28, "DCB must have the Win32 layout");
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA must have the Win32 layout");
static_assert(sizeof(WCHAR) == 2, "WCHAR must have the Win32 size");

extern "C" {
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart);
BOOL CloseHandle(HANDLE object);
void Sleep(DWORD milliseconds);
BOOL SwitchToThread(void);
DWORD GetLastError(void);
void SetLastError(DWORD error);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Returns the length without the terminating zero when the value fits, but the size with it when
// the buffer is too small: 512 characters for a buffer of 512 give 513, which ReadVariable catches
// by its length test. It takes 0 as unset or empty.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
HANDLE GetStdHandle(DWORD stdHandle);
void OutputDebugStringA(LPCSTR text);
void GetSystemTime(LPSYSTEMTIME systemTime);
DWORD GetCurrentThreadId(void);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, void* arguments);

BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL GetCommState(HANDLE file, LPDCB dcb);
BOOL SetCommState(HANDLE file, LPDCB dcb);
BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
// Also clears the device's error state: with fAbortOnError set, reads and writes on the port stay
// stopped after an error until this is called.
BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT stat);
BOOL PurgeComm(HANDLE file, DWORD flags);

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                LPOVERLAPPED overlapped);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                  LPOVERLAPPED overlapped);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);

void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);
// Releases the lock while it waits and takes it again before returning, also on a timeout. A
// wake-up can come without cause, so the caller must test its condition again.
BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds,
                               DWORD flags);
void WakeAllConditionVariable(PCONDITION_VARIABLE condition);
HANDLE OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

BOOL GetVersionExA(LPOSVERSIONINFOA versionInfo);
// The registry functions return their error code directly instead of leaving it for GetLastError.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
// valueNameLength counts characters, dataLength bytes. Both go in as the room and come back as the
// length found, so they must be set again before each call, as ListComPorts does.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD dataLength);
LSTATUS RegCloseKey(HKEY key);
}
// NOLINTEND(readability-identifier-naming)
