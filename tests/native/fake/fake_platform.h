// Control interface of the fake Win32 platform that native tests link in
// place of the real one. Every function of src/platform/win32_standin.h is
// defined by the fake; a test scripts it through this header: which ports
// exist, what arrives on their lines and when, how reads and writes end,
// which calls fail, and what the registry and version query say.
// Everything the library does is observable afterwards: the log of calls,
// the bytes written, the settings passed and the handles held.
//
// Time is virtual: QueryPerformanceCounter reads a clock that moves only
// while the library waits (a read lasts until its bytes are in or its
// time-outs end it, a Sleep its whole time), so no real time passes and
// every deadline is tested to the microsecond.
//
// The fake is global. Call Reset() before each test (FakePlatformTest in
// fake_platform_test.h does it). The library may call it from several
// threads at once; each platform function runs alone. A test scripts and
// inspects it while no other thread is in the library.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

namespace fake {

// Error codes the fake reports that the library itself does not name.
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorNotReady = 21;
constexpr DWORD kErrorGenFailure = 31;
constexpr DWORD kErrorLockViolation = 33;
constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kRegSz = 1;
// CreateFileA's flag for overlapped I/O, which the fake's ports refuse.
constexpr DWORD kFileFlagOverlapped = 0x40000000u;

// Ticks per second that QueryPerformanceFrequency reports.
constexpr std::int64_t kCounterFrequency = 10000000;

// How a ReadFile on a port ends, beyond what its time-outs say. Each read
// takes the front of the port's nextReadEnds if that is not empty, else
// AsTimeoutsSay.
enum class ReadEnd {
    // As the port's read time-outs say (see ReadFile under Ports).
    AsTimeoutsSay,
    // As soon as a byte is queued (at once if one is), with what is queued
    // then, at most the count asked for; if none comes, as its time-outs
    // say: a driver that completes a read early.
    OnFirstBytes,
    // At once, taking nothing, whatever is queued: a read that ends before
    // its time-out for no reason its caller can see.
    EmptyAtOnce,
};
constexpr int kReadEndCount = 3;

// How a WriteFile on a port ends. Each write takes the front of
// the port's nextWriteEnds if that is not empty, else writeEnd.
enum class WriteEnd {
    // At once, every byte on the line.
    Whole,
    // Held up (flow control, a full queue): TRUE at its write time-out
    // (WriteTotalTimeoutMultiplier ms per byte plus
    // WriteTotalTimeoutConstant), with only the first half of its bytes
    // (rounded down) on the line and reported as written.
    HeldUp,
};
constexpr int kWriteEndCount = 2;

// One COM device of the fake system, named as CreateFileA must spell it.
// Tests read and change its public members directly.
struct Port {
    std::string name;

    // What GetCommState reports. AddPort fills it with distinctive values in
    // every field so that tests can tell which fields the library kept.
    DCB reportedDcb;

    // Everything the library handed over, in call order.
    std::vector<DCB> dcbsSet;                            // SetCommState
    std::vector<COMMTIMEOUTS> timeoutsSet;               // SetCommTimeouts
    std::vector<std::pair<DWORD, DWORD>> queueSizesSet;  // SetupComm (in, out)

    // Bytes that went out on the line, in order, as each write returns. A
    // write that failed adds nothing; the call log still shows it.
    std::vector<BYTE> written;

    // Received bytes queued now: ClearCommError reports their number as
    // cbInQue and ReadFile takes them off the front.
    std::deque<BYTE> received;
    // Bytes that PurgeComm dropped from `received`, in order.
    std::vector<BYTE> purged;

    // Bytes that join `received` when the virtual clock reaches the key, in
    // microseconds (see NowMicros). Filled by QueueAt.
    std::multimap<std::int64_t, std::vector<BYTE>> scheduled;

    // How the reads and writes end (see ReadEnd, WriteEnd).
    std::deque<ReadEnd> nextReadEnds;
    WriteEnd writeEnd = WriteEnd::Whole;
    std::deque<WriteEnd> nextWriteEnds;

    // Called after each write has added its bytes to `written`,
    // e.g. to queue a reply once a whole request is on the line.
    std::function<void(Port&)> onWrite;

    // False while the device is unplugged (see Unplug).
    bool present = true;
    // As under Wine: CreateFileA ignores the share mode, so that a second
    // handle with share mode 0 opens a port that one holds.
    bool ignoresShareMode = false;

    // Queues bytes as received now.
    void Queue(const std::vector<BYTE>& bytes);
    // Queues bytes as received when the virtual clock reaches `micros`
    // (at once if it already has).
    void QueueAt(std::int64_t micros, const std::vector<BYTE>& bytes);
    // Number of handles on this port that are open now.
    int OpenHandles() const;
};

// Clears everything: no ports, no log, no failures, no handles, the clock
// back at kClockStartMicros, platform id VER_PLATFORM_WIN32_NT, serial device key present
// and empty, allocation failures off.
void Reset();

// ---- Ports -----------------------------------------------------------

// Makes a port named `deviceName` exist; returns it (the reference stays
// valid until Reset). Adding an existing name returns that port.
Port& AddPort(const std::string& deviceName);
// "\\.\COM<number>", the device-namespace name of a COM port.
std::string ComDeviceName(int number);
// AddPort(ComDeviceName(number)).
Port& AddComPort(int number);
// The port of that name, or nullptr.
Port* FindPort(const std::string& deviceName);

// Ports are opened for synchronous I/O (an opening with
// FILE_FLAG_OVERLAPPED is a violation and fails): ReadFile and WriteFile on
// them take no OVERLAPPED and return when done, the clock moved on to then:
// - ReadFile of n bytes with the port's last read time-outs {interval I,
//   multiplier M, constant C} (before any SetCommTimeouts all 0, the
//   driver's default), as Windows defines them:
//   {MAXDWORD, 0, 0}: at once with what is queued, at most n, even none;
//   {MAXDWORD, MAXDWORD, C} with 0 < C < MAXDWORD: at once with what is
//   queued if any, else as soon as bytes arrive, with them, or after C ms
//   with none;
//   any other: once n bytes are queued, or when the total time-out of
//   M * n + C ms (if above 0) has passed since the call, or when I ms (if
//   above 0) have passed after a byte with no other; then with what is
//   queued, at most n. A read that none of these can end is a violation
//   (it would never return); it returns at once with what is queued.
//   Always TRUE; the count written to *bytesRead is exactly what it took.
// - WriteFile: as the port's WriteEnd says.

// Takes the port away, as an unplugged adapter or (under Wine) a pty whose
// far end closed: every handle open on it is dead for good. On a dead
// handle ClearCommError and WriteFile fail at once with kErrorNotReady,
// while PurgeComm and SetCommTimeouts succeed; a read takes nothing and
// returns TRUE as its time-outs say, as though nothing arrived (under Wine
// it spins a CPU meanwhile). CreateFileA finds no device of that name
// until PlugIn.
void Unplug(const std::string& deviceName);
// Unplug when the virtual clock reaches `micros` (at once if it already
// has): a read under way then keeps the bytes it took before and takes no
// more.
void UnplugAt(const std::string& deviceName, std::int64_t micros);
// Makes an unplugged port exist again, with its queues empty; handles
// opened before Unplug stay dead.
void PlugIn(const std::string& deviceName);

// ---- Virtual clock -----------------------------------------------------

// Where the clock starts: far from 0, so that only differences can work.
constexpr std::int64_t kClockStartMicros = 7777000000;

// The virtual time now, in microseconds; QueryPerformanceCounter reports it
// in ticks of kCounterFrequency.
std::int64_t NowMicros();
// Moves the clock on, delivering the bytes scheduled up to the new time.
void AdvanceMicros(std::int64_t micros);

// ---- Failures --------------------------------------------------------

constexpr int kEveryCall = 0;

// Makes calls of `function` (its Win32 name, e.g. "SetCommState") fail.
// `occurrence` is the 1-based number of the call to fail, counted from
// Reset, or kEveryCall. `error` is what GetLastError then reports (for the
// registry functions: what they return). A failing call returns what the
// function returns on failure: INVALID_HANDLE_VALUE from CreateFileA, FALSE
// from the others, and changes nothing else.
void FailCall(const std::string& function, int occurrence = kEveryCall,
              DWORD error = kErrorGenFailure);

// Takes back every FailCall: calls succeed again.
void ClearFailures();

// What GetLastError would report now (the library's SetLastError included),
// read without logging a call.
DWORD LastError();

// ---- Call log ----------------------------------------------------------

// One platform call with its arguments, as the fake received it.
struct Call {
    explicit Call(std::string function = {}, HANDLE handleArgument = nullptr)
        : name(std::move(function)), handle(handleArgument) {}

    std::string name;
    // The handle (or registry key) argument; nullptr if the call has none.
    HANDLE handle = nullptr;
    // Numeric arguments in the order listed below; pointers as addresses.
    std::vector<std::uint64_t> args;
    // The string argument (file name, sub-key), if any.
    std::string text;
    // Data bytes passed to WriteFile; the bytes a ReadFile of a port took.
    std::vector<BYTE> data;
    // The result; handles as their address.
    std::uint64_t result = 0;
    // The virtual time when the call returned.
    std::int64_t atMicros = 0;
    // Handle results as a HANDLE.
    HANDLE ResultHandle() const;
};
// args by function:
//   CreateFileA         text = fileName; {desiredAccess, shareMode, securityAttributes,
//                       creationDisposition, flagsAndAttributes, templateFile}
//   CloseHandle         handle
//   Sleep               {milliseconds}
//   GetLastError        (none); result = the error reported
//   QueryPerformanceCounter, QueryPerformanceFrequency  (none); result = TRUE
//   SetCommTimeouts     handle; {ReadInterval, ReadTotalMultiplier, ReadTotalConstant,
//                       WriteTotalMultiplier, WriteTotalConstant}
//   GetCommState        handle; {DCBlength as passed in}
//   SetCommState        handle; {BaudRate, ByteSize, Parity, StopBits} (whole DCB in dcbsSet)
//   SetupComm           handle; {inQueue, outQueue}
//   ClearCommError      handle; {errors, stat} (addresses)
//   PurgeComm           handle; {flags}
//   ReadFile            handle; {bytesToRead, buffer, bytesRead, overlapped}
//   WriteFile           handle; {bytesToWrite, bytesWritten, overlapped}; data = the bytes
//   GetVersionExA       {dwOSVersionInfoSize as passed in}
//   RegOpenKeyExA       handle = key; text = subKey; {options, samDesired}
//   RegEnumValueW       handle = key; {index, *valueNameLength, *dataLength (both as passed
//                       in), reserved, type, data}
//   RegCloseKey         handle = key

const std::vector<Call>& Calls();
// The names of all calls, in order.
std::vector<std::string> CallNames();
// The names of the calls, in order, leaving out those named in `ignored`
// (e.g. {"GetLastError"}).
std::vector<std::string> CallNamesExcept(const std::vector<std::string>& ignored);
// The calls of one function, in order.
std::vector<Call> CallsTo(const std::string& function);
int CountCalls(const std::string& function);

// ---- Handles -----------------------------------------------------------

// Port and file handles open now.
int OpenHandleCount();
bool IsOpenHandle(HANDLE handle);
// Every handle successfully closed, in closing order.
const std::vector<HANDLE>& ClosedHandles();
// Registry keys opened and not closed.
int OpenKeyCount();

// Misuse of the platform the fake noticed, one line each: a lock released
// by a thread that does not hold it, a handle closed twice or never opened,
// a port opened for overlapped I/O, a port closed under a read held by
// PauseNextWait, a read or write that could never end, and the like.
// FakePlatformTest expects it to be empty at the end of every test.
const std::vector<std::string>& Violations();

// ---- Threads -----------------------------------------------------------

// Slim reader/writer locks held now, counted over all threads.
int LocksHeld();
// The next ReadFile that can wait, on a port whose read time-outs are not
// {MAXDWORD, 0, 0}, first runs `pause` on the calling thread, before it
// looks at the port and outside the platform's own lock: a test holds a
// call there, in the middle of its exchange, while other threads use the
// library. Closing the port handle while the read is held so is a
// violation.
void PauseNextWait(std::function<void()> pause);

// ---- Version and registry --------------------------------------------

// dwPlatformId that GetVersionExA reports (default VER_PLATFORM_WIN32_NT).
// GetVersionExA succeeds only for dwOSVersionInfoSize 148.
void SetPlatformId(DWORD platformId);

// One value of the serial device key: its name in UTF-8, and its data as
// the registry holds them (a string in UTF-16, low byte first).
struct RegistryValue {
    std::string name;
    std::vector<BYTE> data;
    DWORD type = kRegSz;
};
// A REG_SZ value whose data is `text` (UTF-8) in UTF-16 and its
// terminating zero.
RegistryValue StringValue(const std::string& name, const std::string& text);
// `utf8` in UTF-16 code units.
std::u16string Utf16(const std::string& utf8);

// Whether HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM exists
// (default: yes). RegOpenKeyExA opens only that key and fails for any other
// with ERROR_FILE_NOT_FOUND.
void SetSerialCommKeyPresent(bool present);
// The values RegEnumValueW enumerates, index 0 first. A value is returned
// only when its name and zero fit in *valueNameLength characters and its
// data in *dataLength bytes; else ERROR_MORE_DATA with *dataLength set to
// the data size. Past the last value: ERROR_NO_MORE_ITEMS.
void SetSerialCommValues(const std::vector<RegistryValue>& values);

// ---- Environment and trace targets -------------------------------------

// What GetEnvironmentVariableW reports for `name`, the value given in
// UTF-8; Reset unsets everything.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// Files that CreateFileW opened with OPEN_ALWAYS (creating them when
// missing), by path in UTF-8, with the text WriteFile appended to each. A
// file is written only at its end, given as the OVERLAPPED's offset, by a
// handle that holds a LockFileEx lock at the time; anything else is a
// violation. GetFullPathNameW keeps a path that begins with a drive ("C:\")
// or "\\" and puts kCurrentFolder before any other.
const std::map<std::string, std::string>& Files();
constexpr char kCurrentFolder[] = "C:\\work\\";
// CreateFileW of `path` fails with ERROR_ACCESS_DENIED, as for a folder the
// process may not write to.
void MakeUnwritable(const std::string& path);
// Another process holds (or no longer holds) the writers' lock of `path`:
// LockFileEx with LOCKFILE_FAIL_IMMEDIATELY then fails with
// ERROR_LOCK_VIOLATION; one that would wait is a violation.
void HoldLockElsewhere(const std::string& path, bool held);
// What was written to GetStdHandle(STD_ERROR_HANDLE), and whether there is
// such a handle (default: yes; a process without a console has none).
const std::string& StandardErrorText();
void SetStandardErrorPresent(bool present);
// Each string passed to OutputDebugStringA, in order.
const std::vector<std::string>& DebugOutput();

// GetCurrentThreadId's answer on the program's main thread (each other
// thread has a number of its own); it is not logged.
constexpr DWORD kThreadId = 4242;
// GetSystemTime reports the virtual clock with kClockStartMicros at this UTC
// time: 2026-12-25 10:00:00.000.
constexpr int kClockStartYear = 2026, kClockStartMonth = 12, kClockStartDay = 25;
constexpr int kClockStartHour = 10;
// FormatMessageA's text for an error: "fake message N" and a line break, as
// the system ends its messages.
std::string ErrorMessage(DWORD error);

// ---- Allocation --------------------------------------------------------

// Makes the next `count` calls of the nothrow operator new (single object)
// return nullptr; 0 turns it off. Other forms of operator new are untouched.
void FailNothrowNew(int count);

}  // namespace fake
