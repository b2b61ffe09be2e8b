// Fake Win32 functions behind the trace: the environment, files opened for
// appending, the standard error handle, the debugger's output, the system
// time, the thread id and the system's error messages.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "fake_state.h"

using namespace fake;
using namespace fake::detail;

namespace {

// Plays the Win32 calls that a trace goes through, keeping files, standard error and debugger
// output as strings in State. A file is opened through OpenFile, locked with LockFileEx, written
// by WriteToFile at its current end, and unlocked with UnlockFileEx; a write out of that order is
// recorded as a violation but still carried out. Wide strings are turned into UTF-8 on entry, so
// State and the log hold UTF-8, and back into UTF-16 for the caller's buffer. The functions in
// namespace fake let tests prepare these targets and read what reached them.
constexpr std::int64_t kMicrosPerMilli = 1000;
constexpr std::int64_t kMillisPerDay = 24 * 60 * 60 * 1000;

HANDLE StandardErrorHandle() {
    // Made once per process, so each GetStdHandle for standard error gives the same value, across
    // Resets too.
    static HANDLE handle = [] {
        HandleRecord record;
        record.kind = HandleRecord::Kind::StandardError;
        return NewHandle(record);
    }();
    // Reset clears the handle table; the process's handle stays the same.
    HandleRecord& record = Current().handles[handle];
    // After a Reset the lookup above has just created a default record, whose kind is Port, so the
    // kind must be set again.
    record.kind = HandleRecord::Kind::StandardError;
    // Also reopens the record if the handle was closed in the meantime.
    record.open = true;
    return handle;
}

// The caller must have made sure that the buffer holds text.size() + 1 bytes; FormatMessageA does
// so before calling.
void CopyOut(const std::string& text, LPSTR buffer) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// UTF-16 up to its zero as UTF-8.
std::string Utf8(const WCHAR* text) {
    std::string utf8;
    for (; *text != 0; ++text) {
        char32_t point = *text;
        // Looking at text[1] stays within the string, since at worst it is the closing zero. D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner
        // falls through and is encoded alone in three bytes.
        if (point >= 0xD800 && point < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            point = 0x10000 + ((point - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (point < 0x80) {
            utf8 += static_cast<char>(point);
        } else if (point < 0x800) {
            // For 0xE9 the two bytes are 0xC3 and 0xA9: the upper bits go into the lead, the lower
            // six into the byte after it.
            utf8 += static_cast<char>(0xC0 | (point >> 6));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (point >> 12));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (point >> 18));
            utf8 += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return utf8;
}

// Copies text and its zero into buffer of size units; else the size needed.
DWORD CopyOutWide(const std::u16string& text, LPWSTR buffer, DWORD size) {
    // "ABC" needs 4 units: with size 3 the result is 4 and nothing is written, with size 4 it is
    // 3. A result not below size thus means too small. With size 0 the buffer is never touched, so
    // it may be null.
    if (text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace

namespace fake {

// An empty value still counts as set: GetEnvironmentVariableW then returns 0 for a large enough
// buffer, but leaves the last error unchanged.
void SetEnvironment(const std::string& name, const std::string& value) {
    Current().environment[name] = value;
}

void UnsetEnvironment(const std::string& name) {
    Current().environment.erase(name);
}

const std::map<std::string, std::string>& Files() {
    return Current().files;
}

// Takes effect at the next open of exactly this path; a handle that is already open can go on
// writing.
void MakeUnwritable(const std::string& path) {
    Current().unwritablePaths.push_back(path);
}

void HoldLockElsewhere(const std::string& path, bool held) {
    std::vector<std::string>& locked = Current().lockedByOthers;
    // Earlier entries are removed first, so the path is listed at most once and a single call with
    // false releases it.
    locked.erase(std::remove(locked.begin(), locked.end(), path), locked.end());
    if (held) locked.push_back(path);
}

const std::string& StandardErrorText() {
    return Current().standardError;
}

// Asked only when GetStdHandle is called; WriteToFile does not look at it, so a handle fetched
// earlier still takes text.
void SetStandardErrorPresent(bool present) {
    Current().hasStandardError = present;
}

const std::vector<std::string>& DebugOutput() {
    return Current().debugOutput;
}

// FormatMessageA hands out this same text, so a test can build the message it expects. For error 5
// it is "fake message 5" and a line end, 16 characters.
std::string ErrorMessage(DWORD error) {
    return "fake message " + std::to_string(error) + "\r\n";
}

namespace detail {

// The caller must already hold the platform's lock. Share modes are not checked here, so several
// handles may be open on one path.
HANDLE OpenFile(Call call) {
    const std::vector<std::string>& unwritable = Current().unwritablePaths;
    if (std::find(unwritable.begin(), unwritable.end(), call.text) != unwritable.end()) {
        return Failed(call, ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    // Creates an empty file only if the path is new and keeps what an existing one holds, as
    // OPEN_ALWAYS asks.
    Current().files.try_emplace(call.text);
    HandleRecord record;
    record.kind = HandleRecord::Kind::File;
    record.filePath = call.text;
    return Logged(call, NewHandle(record));
}

BOOL WriteToFile(Call call, HandleRecord& record, LPDWORD bytesWritten,
                 const OVERLAPPED* overlapped) {
    const std::string text(call.data.begin(), call.data.end());
    if (record.kind == HandleRecord::Kind::File) {
        std::string& file = Current().files[record.filePath];
        // Without an OVERLAPPED the offset becomes all ones, which no file size here can equal, so
        // such a write is reported too. OffsetHigh 1 with Offset 2 means 0x100000002.
        const std::uint64_t at =
            overlapped == nullptr
                ? ~std::uint64_t{0}
                : (std::uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset;
        // Compared before the text is added, while size() is still the old end. Wherever the
        // offset points, the text goes to the end.
        if (at != file.size()) Violation("a write to a file elsewhere than at its end");
        if (!record.holdsLock) Violation("a write to a file without the writers' lock");
        file += text;
    } else {
        if (overlapped != nullptr) Violation("WriteFile with an OVERLAPPED on standard error");
        Current().standardError += text;
    }
    if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(text.size());
    return Logged(call, TRUE);
}

}  // namespace detail
}  // namespace fake

extern "C" {

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                LPOVERLAPPED overlapped) {
    const PlatformCall entered;
    Call call{"LockFileEx", file};
    call.args = {flags, reserved, bytesLow, bytesHigh, Address(overlapped)};
    HandleRecord* record = OpenRecord(file);
    if (record == nullptr || record->kind != HandleRecord::Kind::File) {
        Violation("LockFileEx on a handle that is not an open file");
        return Failed(call, kErrorInvalidHandle, FALSE);
    }
    // Reported, but the call carries on and can still succeed.
    if (record->holdsLock) Violation("LockFileEx twice without UnlockFileEx");
    const std::vector<std::string>& locked = Current().lockedByOthers;
    // Only paths given to HoldLockElsewhere are refused. The fake's own locks are kept per handle,
    // so a second handle on the same file can take one as well.
    if (std::find(locked.begin(), locked.end(), record->filePath) != locked.end()) {
        // Real Windows would block here until the lock is free. The fake cannot wait, so it
        // reports the call and fails it like an immediate one.
        if ((flags & LOCKFILE_FAIL_IMMEDIATELY) == 0) {
            Violation("LockFileEx waiting for a lock that another writer holds");
        }
        return Failed(call, kErrorLockViolation, FALSE);
    }
    record->holdsLock = true;
    return Logged(call, TRUE);
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                  LPOVERLAPPED overlapped) {
    const PlatformCall entered;
    Call call{"UnlockFileEx", file};
    call.args = {reserved, bytesLow, bytesHigh, Address(overlapped)};
    HandleRecord* record = OpenRecord(file);
    // A closed or unknown handle ends up here too, since OpenRecord gives nullptr for it.
    if (record == nullptr || !record->holdsLock) {
        Violation("UnlockFileEx without a lock held");
        return Failed(call, kErrorInvalidHandle, FALSE);
    }
    record->holdsLock = false;
    return Logged(call, TRUE);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    const PlatformCall entered;
    Call call{"GetFileSizeEx", file};
    HandleRecord* record = OpenRecord(file);
    if (record == nullptr || record->kind != HandleRecord::Kind::File) {
        Violation("GetFileSizeEx on a handle that is not an open file");
        return Failed(call, kErrorInvalidHandle, FALSE);
    }
    // The size is in bytes and is the offset that WriteToFile expects of the next write. It holds
    // only until something else is written to the file.
    size->QuadPart = static_cast<std::int64_t>(Current().files[record->filePath].size());
    return Logged(call, TRUE);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    const PlatformCall entered;
    Call call{"GetEnvironmentVariableW"};
    call.text = Utf8(name);
    call.args = {size};
    // Names match only in their exact spelling, upper and lower case included.
    const auto found = Current().environment.find(call.text);
    if (found == Current().environment.end()) {
        Current().lastError = 203;  // ERROR_ENVVAR_NOT_FOUND
        return Logged(call, DWORD{0});
    }
    // Too small a buffer: the size needed, zero included, and nothing copied.
    return Logged(call, CopyOutWide(Utf16(found->second), buffer, size));
}

// Does not consult ShouldFail, so a FailCall rule for this name has no effect; MakeUnwritable is
// the way to make the open fail.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    const PlatformCall entered;
    Call call{"CreateFileW"};
    call.text = fileName != nullptr ? Utf8(fileName) : "";
    call.args = {desiredAccess,       shareMode,          Address(securityAttributes),
                 creationDisposition, flagsAndAttributes, Address(templateFile)};
    if (creationDisposition != OPEN_ALWAYS) {
        Violation("CreateFileW other than of a trace file");
        return Failed(call, static_cast<DWORD>(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE);
    }
    return OpenFile(std::move(call));
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    const PlatformCall entered;
    Call call{"GetFullPathNameW"};
    call.text = Utf8(fileName);
    call.args = {size, Address(filePart)};
    const std::string& path = call.text;
    // Only a drive with a backslash, such as C:\a.log, or a leading double backslash counts as
    // absolute. Both "a.log" and "C:a.log" get the current folder put in front, and dots or
    // forward slashes are not resolved.
    const bool absolute =
        (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.rfind("\\\\", 0) == 0;
    if (filePart != nullptr) *filePart = nullptr;
    return Logged(call, CopyOutWide(Utf16(absolute ? path : kCurrentFolder + path), buffer, size));
}

HANDLE GetStdHandle(DWORD stdHandle) {
    const PlatformCall entered;
    Call call{"GetStdHandle"};
    call.args = {stdHandle};
    // Null is also what Windows gives a process that has no such handle. Requests for standard
    // input or output end here too.
    if (stdHandle != STD_ERROR_HANDLE || !Current().hasStandardError) {
        return Logged(call, HANDLE{nullptr});
    }
    return Logged(call, StandardErrorHandle());
}

void OutputDebugStringA(LPCSTR text) {
    const PlatformCall entered;
    Call call{"OutputDebugStringA"};
    call.text = text;
    Current().debugOutput.push_back(text);
    Log(std::move(call));
}

void GetSystemTime(LPSYSTEMTIME systemTime) {
    const PlatformCall entered;
    Log(Call{"GetSystemTime"});
    // The virtual clock counts from the start hour: 61250000 microseconds after the start, the
    // time reads one minute, one second and 250 milliseconds past that hour.
    const std::int64_t millis =
        kClockStartHour * 3600000 + (NowMicros() - kClockStartMicros) / kMicrosPerMilli;
    // Tests stay within the day the clock starts on.
    const std::int64_t inDay = millis % kMillisPerDay;
    systemTime->wYear = kClockStartYear;
    systemTime->wMonth = kClockStartMonth;
    // SYSTEMTIME counts from Sunday as 0, so this is a Friday; it has to be kept in step with the
    // start date constants.
    systemTime->wDayOfWeek = 5;
    systemTime->wDay = kClockStartDay;
    systemTime->wHour = static_cast<WORD>(inDay / 3600000);
    systemTime->wMinute = static_cast<WORD>(inDay / 60000 % 60);
    systemTime->wSecond = static_cast<WORD>(inDay / 1000 % 60);
    systemTime->wMilliseconds = static_cast<WORD>(inDay % 1000);
}

// Set while the program starts, on its main thread.
const std::thread::id mainThread = std::this_thread::get_id();

// Not logged: a read of the thread's own record, which the library makes
// for every call (see src/api/call_thread.h). kThreadId for the program's
// main thread, another number for each other thread.
DWORD GetCurrentThreadId(void) {
    // Atomic because this function takes no PlatformCall, so two new threads may draw a number at
    // the same moment.
    static std::atomic<DWORD> nextOther{kThreadId + 1};
    // Set on a thread's first call and kept for its lifetime. Numbers go up in order of first
    // call, from kThreadId + 1, and are not given out again when a thread ends.
    thread_local const DWORD id =
        std::this_thread::get_id() == mainThread ? kThreadId : nextOther++;
    return id;
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, void* arguments) {
    const PlatformCall entered;
    Call call{"FormatMessageA"};
    call.args = {flags, Address(source), messageId, languageId, size, Address(arguments)};
    if (flags != (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS) ||
        buffer == nullptr) {
        Violation("FormatMessageA other than for a system message into the caller's buffer");
        return Logged(call, DWORD{0});
    }
    const std::string text = ErrorMessage(messageId);
    // The zero needs room as well, so the 16 characters for error 5 take a buffer of 17. A smaller
    // one gives 0 with nothing copied and the last error left as it was.
    if (text.size() + 1 > size) return Logged(call, DWORD{0});
    CopyOut(text, buffer);
    return Logged(call, static_cast<DWORD>(text.size()));
}
}
