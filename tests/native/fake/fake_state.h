// Internal state of the fake platform, shared by the files that define the
// Win32 functions. Tests use fake_platform.h instead.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fake_platform.h"

namespace fake::detail {

struct HandleRecord {
    enum class Kind { Port, File, StandardError };
    Kind kind = Kind::Port;
    std::string portName;    // for Kind::Port
    std::string filePath;    // for Kind::File
    bool holdsLock = false;  // for Kind::File: LockFileEx taken, not yet undone
    bool exclusive = false;  // opened with share mode 0
    bool dead = false;       // a port handle whose device was unplugged
    int heldReads = 0;       // reads on it held by PauseNextWait
    bool open = true;
};

struct FailureRule {
    std::string function;
    int occurrence = kEveryCall;
    DWORD error = kErrorGenFailure;
};

struct State {
    std::map<std::string, Port> ports;
    std::map<HANDLE, HandleRecord> handles;
    std::vector<HANDLE> closedHandles;
    std::vector<Call> calls;
    std::vector<FailureRule> failures;
    std::map<std::string, int> callCounts;
    std::vector<std::string> violations;
    DWORD lastError = 0;
    std::int64_t nowMicros = kClockStartMicros;

    DWORD platformId = VER_PLATFORM_WIN32_NT;
    bool serialCommKeyPresent = true;
    std::vector<RegistryValue> serialCommValues;
    std::map<HKEY, bool> keys;  // opened keys; false once closed

    std::multimap<std::int64_t, std::string> unplugs;  // see UnplugAt
    std::function<void()> pauseBeforeWait;             // see PauseNextWait
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> files;
    std::vector<std::string> unwritablePaths;
    std::vector<std::string> lockedByOthers;
    std::string standardError;
    bool hasStandardError = true;
    std::vector<std::string> debugOutput;
};

// CreateFileA of a file (OPEN_ALWAYS) and WriteFile to a file or the
// standard error handle: the fake's trace targets.
HANDLE OpenFile(Call call);
BOOL WriteToFile(Call call, HandleRecord& record, LPDWORD bytesWritten,
                 const OVERLAPPED* overlapped);

State& Current();

// Held by every platform function for as long as it uses the state, so that
// the library may call in from several threads (re-entered by a function
// that a port's onWrite calls in turn).
class PlatformCall {
public:
    PlatformCall();
    ~PlatformCall();
    PlatformCall(const PlatformCall&) = delete;
    PlatformCall& operator=(const PlatformCall&) = delete;
};

// Forgets the locks counted as held.
void ResetLocks();
// The one handle OpenThread gives (see fake_win32_locks.cpp).
HANDLE ThreadHandle();

// Counts a call of `function`; true (with *error set) when a failure rule
// says this call fails.
bool ShouldFail(const char* function, DWORD* error);
// Appends to the log and returns the stored record for filling in a result.
void Log(Call call);
// Logs the call with its result and returns the result.
template <typename Result>
Result Logged(Call call, Result result) {
    if constexpr (std::is_pointer_v<Result>) {
        call.result = reinterpret_cast<std::uintptr_t>(result);
    } else {
        call.result = static_cast<std::uint64_t>(result);
    }
    Log(std::move(call));
    return result;
}
// Logs a call that failed on a rule of FailCall: sets the error and returns
// the failure result.
template <typename Result>
Result Failed(Call call, DWORD error, Result result) {
    Current().lastError = error;
    return Logged(std::move(call), result);
}
void Violation(const std::string& what);

// A fresh handle value, never handed out before in this process.
HANDLE NewHandle(HandleRecord record);
// The open record of `handle`, or nullptr.
HandleRecord* OpenRecord(HANDLE handle);
// The port behind an open port handle, or nullptr.
Port* PortOf(HANDLE file);
// Whether `file` is an open port handle whose device was unplugged.
bool IsDeadPort(HANDLE file);

// The pause PauseNextWait set, taken (empty if none); for a call that can
// wait. The caller holds the platform's lock and runs it after letting go.
std::function<void()> TakePause();

// The read time-outs in force on the port (all 0 before any were set).
COMMTIMEOUTS TimeoutsOf(const Port& port);
// Whether they make a read return at once with what is queued.
bool ReadsReturnAtOnce(const COMMTIMEOUTS& timeouts);
// ReadFile and WriteFile of a port (see fake_platform.h): log the call and
// return.
BOOL ReadFromPort(Call call, Port& port, HandleRecord& record, BYTE* buffer, DWORD count,
                  LPDWORD bytesRead);
BOOL WriteToPort(Call call, Port& port, const HandleRecord& record, LPDWORD bytesWritten);

// Moves the clock to `micros` (never back), delivering what is due.
void AdvanceTo(std::int64_t micros);

std::uint64_t Address(const void* pointer);

}  // namespace fake::detail
