// The trace sink over Win32: a file, the standard error handle, or the
// debugger's output. A line goes to the end of a file in one WriteFile while
// the sink holds a lock on the file that every sink takes for its writes:
// appending alone does not keep the lines of two handles apart under Wine.
#include <cstring>

#include "platform/win32.h"
#include "trace/trace_sink.h"

namespace {

// Longer values of TORVIQ_TRACE are no path Windows opens.
constexpr DWORD kTargetCapacity = 1024;
// The byte that writers lock: far beyond any data, so that the lock never
// stands in the way of a program reading the file.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFFu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

OVERLAPPED At(DWORD low, DWORD high) {
    OVERLAPPED at;
    std::memset(&at, 0, sizeof at);
    at.Offset = low;
    at.OffsetHigh = high;
    return at;
}

// Writes text at the end of file, in one write, under the writers' lock.
void AppendLine(HANDLE file, const char* text, DWORD length) {
    OVERLAPPED lock = At(kLockOffsetLow, kLockOffsetHigh);
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock) != 0;
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (GetFileSizeEx(file, &size)) {
        OVERLAPPED end = At(static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF),
                            static_cast<DWORD>(size.QuadPart >> 32));
        DWORD written = 0;
        WriteFile(file, text, length, &written, &end);
    }
    if (locked) UnlockFileEx(file, 0, 1, 0, &lock);
}

// The system's message ends in a line break, which a trace line must not hold.
void TrimLineBreak(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) {
        text[--length] = '\0';
    }
}

HANDLE AsHandle(std::intptr_t target) {
    return reinterpret_cast<HANDLE>(target);
}

}  // namespace

CTraceSink::CTraceSink() : isOn(false), port{}, target(0), ownsTarget(false) {}

CTraceSink::~CTraceSink() {
    Stop();
}

void CTraceSink::Start(int portNumber, const char* leadsTo) {
    Stop();
    char named[kTargetCapacity];
    const DWORD length = GetEnvironmentVariableA("TORVIQ_TRACE", named, kTargetCapacity);
    if (length == 0 || length >= kTargetCapacity) return;
    HANDLE file = nullptr;  // the debugger's output
    if (std::strcmp(named, "stderr") == 0) {
        file = GetStdHandle(STD_ERROR_HANDLE);
        if (file == nullptr || file == INVALID_HANDLE_VALUE) return;
    } else if (std::strcmp(named, "debug") != 0) {
        file = CreateFileA(named, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        ownsTarget = true;
    }
    target = reinterpret_cast<std::intptr_t>(file);
    NamePort(portNumber, leadsTo);
    isOn = true;
}

void CTraceSink::Stop() {
    if (ownsTarget && target != 0) CloseHandle(AsHandle(target));
    target = 0;
    ownsTarget = false;
    isOn = false;
}

void CTraceSink::WriteLine(const CTraceText& body) {
    if (!isOn) return;
    SYSTEMTIME utc;
    GetSystemTime(&utc);

    char buffer[kTraceLineCapacity];
    CTraceText line(buffer, static_cast<int>(sizeof buffer));
    line.AddUtcTime(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                    utc.wMilliseconds);
    line.Add(kTraceSeparator).Add("thread ").AddNumber(GetCurrentThreadId());
    line.Add(kTraceSeparator).Add(port).Add(kTraceSeparator);
    line.Add(body.Text(), body.Length()).EndLine();

    HANDLE file = AsHandle(target);
    if (file == nullptr) {
        OutputDebugStringA(line.Text());
        return;
    }
    if (ownsTarget) {
        AppendLine(file, line.Text(), static_cast<DWORD>(line.Length()));
        return;
    }
    DWORD written = 0;
    WriteFile(file, line.Text(), static_cast<DWORD>(line.Length()), &written, nullptr);
}

void CTraceSink::AddSystemError(CTraceText& text, unsigned long error) {
    char words[256];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, words, sizeof words, nullptr);
    if (length == 0) std::strcpy(words, "no text for this error");
    words[sizeof words - 1] = '\0';
    TrimLineBreak(words);
    text.Add("(error ").AddNumber(static_cast<std::int64_t>(error)).Add(": ").Add(words).Add(")");
}

void CTraceSink::AddOpenFailure(CTraceText& text, unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            text.Add("no such port ");
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            text.Add("access denied or in use ");
            break;
        default:
            text.Add("not opened ");
            break;
    }
    AddSystemError(text, error);
}
