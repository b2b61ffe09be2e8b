// Fake Win32 functions behind the trace: the environment, files opened for
// appending, the standard error handle, the debugger's output, the system
// time, the thread id and the system's error messages.
#include <algorithm>
#include <cstring>

#include "fake_state.h"

using namespace fake;
using namespace fake::detail;

namespace {

constexpr std::int64_t kMicrosPerMilli = 1000;
constexpr std::int64_t kMillisPerDay = 24 * 60 * 60 * 1000;

// The handle is made once, on the first call, and is the same for the whole process.
HANDLE StandardErrorHandle() {
    static HANDLE handle = [] {
        HandleRecord record;
        record.kind = HandleRecord::Kind::StandardError;
        return NewHandle(record);
    }();
    // Reset clears the handle table; the process's handle stays the same.
    HandleRecord& record = Current().handles[handle];
    // After a reset the lookup above makes a blank record, so kind and open are set on every call.
    // A handle that was closed counts as open again too.
    record.kind = HandleRecord::Kind::StandardError;
    record.open = true;
    return handle;
}

// Copies the terminating zero as well. The caller must have checked that the buffer holds
// text.size() + 1 bytes.
void CopyOut(const std::string& text, LPSTR buffer) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

namespace fake {

void SetEnvironment(const std::string& name, const std::string& value) {
    Current().environment[name] = value;
}

void UnsetEnvironment(const std::string& name) {
    Current().environment.erase(name);
}

const std::map<std::string, std::string>& Files() {
    return Current().files;
}

// The path is compared exactly, letter case included, with the one given when the file is opened.
// Files already open are not affected.
void MakeUnwritable(const std::string& path) {
    Current().unwritablePaths.push_back(path);
}

const std::string& StandardErrorText() {
    return Current().standardError;
}

void SetStandardErrorPresent(bool present) {
    Current().hasStandardError = present;
}

const std::vector<std::string>& DebugOutput() {
    return Current().debugOutput;
}

// The text ends with a line break, as the system's own messages do, so callers have to cope with
// it. FormatMessageA takes its text from here, which lets a test work out the message to expect.
std::string ErrorMessage(DWORD error) {
    return "fake message " + std::to_string(error) + "\r\n";
}

namespace detail {

// Takes the path from call.text. An unwritable path fails before the file is created, so it does
// not show up in Files().
HANDLE OpenFile(Call call) {
    const std::vector<std::string>& unwritable = Current().unwritablePaths;
    if (std::find(unwritable.begin(), unwritable.end(), call.text) != unwritable.end()) {
        return Failed(call, ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    // An existing file keeps its contents, since try_emplace adds an empty one only when the path
    // is new. That is what makes a second opening append.
    Current().files.try_emplace(call.text);
    HandleRecord record;
    record.kind = HandleRecord::Kind::File;
    record.filePath = call.text;
    return Logged(call, NewHandle(record));
}

// Takes the bytes from call.data. The violations do not stop the write: the bytes are still added
// at the end and the call succeeds, so a test sees both the misuse and the output.
BOOL WriteToFile(Call call, HandleRecord& record, LPDWORD bytesWritten,
                 const OVERLAPPED* overlapped) {
    const std::string text(call.data.begin(), call.data.end());
    if (record.kind == HandleRecord::Kind::File) {
        std::string& file = Current().files[record.filePath];
        // The offset is put together from its two halves: high 1 and low 0x10 give 0x100000010.
        // Without an OVERLAPPED it becomes the largest 64-bit value, which no file size equals, so
        // such a write is reported too.
        const std::uint64_t at =
            overlapped == nullptr
                ? ~std::uint64_t{0}
                : (std::uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset;
        if (at != file.size()) Violation("a write to a file elsewhere than at its end");
        // The lock belongs to the handle and not to the path: a lock taken through another handle
        // of the same file does not count.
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

// Never waits: it only marks the handle's record, which WriteToFile checks. The flags and the byte
// range are logged for tests to look at, but not judged here.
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
    // Taking the lock twice is reported, yet the call succeeds and one unlock clears the mark.
    if (record->holdsLock) Violation("LockFileEx twice without UnlockFileEx");
    record->holdsLock = true;
    return Logged(call, TRUE);
}

// The range is not compared with the one that was locked. A handle that is closed or unknown is
// treated like one without a lock.
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                  LPOVERLAPPED overlapped) {
    const PlatformCall entered;
    Call call{"UnlockFileEx", file};
    call.args = {reserved, bytesLow, bytesHigh, Address(overlapped)};
    HandleRecord* record = OpenRecord(file);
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
    // The size is looked up by path, so it includes what was written through other handles. It is
    // the offset that the next write must carry.
    size->QuadPart = static_cast<std::int64_t>(Current().files[record->filePath].size());
    return Logged(call, TRUE);
}

// For the value "abc" a size of 3 returns 4 and copies nothing, while a size of 4 copies the text
// with its zero and returns 3. The result is therefore below the size exactly when the copy was
// made.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const PlatformCall entered;
    Call call{"GetEnvironmentVariableA"};
    call.text = name;
    call.args = {size};
    const auto found = Current().environment.find(name);
    if (found == Current().environment.end()) {
        // A variable that is set but empty returns 0 as well; this error is what marks one that is
        // not set.
        Current().lastError = 203;  // ERROR_ENVVAR_NOT_FOUND
        return Logged(call, DWORD{0});
    }
    const std::string& value = found->second;
    // Too small a buffer: the size needed, zero included, and nothing copied.
    if (value.size() + 1 > size) return Logged(call, static_cast<DWORD>(value.size() + 1));
    CopyOut(value, buffer);
    return Logged(call, static_cast<DWORD>(value.size()));
}

HANDLE GetStdHandle(DWORD stdHandle) {
    const PlatformCall entered;
    Call call{"GetStdHandle"};
    call.args = {stdHandle};
    // A process without a standard error gets a null handle, not INVALID_HANDLE_VALUE. Asking for
    // any other standard handle gives null too.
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
    // The clock counts microseconds and the division drops the rest: 1999 microseconds after the
    // start are 1 millisecond.
    const std::int64_t millis =
        kClockStartHour * 3600000 + (NowMicros() - kClockStartMicros) / kMicrosPerMilli;
    // Tests stay within the day the clock starts on.
    const std::int64_t inDay = millis % kMillisPerDay;
    systemTime->wYear = kClockStartYear;
    systemTime->wMonth = kClockStartMonth;
    // Days count from Sunday as 0, so this is Friday. It is not worked out from the date and must
    // change together with the start date.
    systemTime->wDayOfWeek = 5;
    systemTime->wDay = kClockStartDay;
    // For 45296789 milliseconds into the day: 12 hours, 754 % 60 = 34 minutes, 45296 % 60 = 56
    // seconds and 789 milliseconds.
    systemTime->wHour = static_cast<WORD>(inDay / 3600000);
    systemTime->wMinute = static_cast<WORD>(inDay / 60000 % 60);
    systemTime->wSecond = static_cast<WORD>(inDay / 1000 % 60);
    systemTime->wMilliseconds = static_cast<WORD>(inDay % 1000);
}

// Every thread gets the same id, so output that contains it stays the same from run to run.
DWORD GetCurrentThreadId(void) {
    const PlatformCall entered;
    return Logged(Call{"GetCurrentThreadId"}, kThreadId);
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, void* arguments) {
    const PlatformCall entered;
    Call call{"FormatMessageA"};
    call.args = {flags, Address(source), messageId, languageId, size, Address(arguments)};
    // The flags must match exactly. Without the flag to ignore inserts, a system message with
    // placeholders would need arguments, and a flag to allocate would change what the buffer
    // means.
    if (flags != (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS) ||
        buffer == nullptr) {
        Violation("FormatMessageA other than for a system message into the caller's buffer");
        return Logged(call, DWORD{0});
    }
    const std::string text = ErrorMessage(messageId);
    // A message that does not fit is not cut short: the result is 0 and the buffer stays
    // untouched. Error 5 gives 16 characters, so it needs a size of 17 and returns 16.
    if (text.size() + 1 > size) return Logged(call, DWORD{0});
    CopyOut(text, buffer);
    return Logged(call, static_cast<DWORD>(text.size()));
}
}
