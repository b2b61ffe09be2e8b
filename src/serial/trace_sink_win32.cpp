// The trace sink over Win32: a file opened for appending only, so that each
// line's single WriteFile lands whole at the end of the file, whoever else
// appends to it; the standard error handle; or the debugger's output.
#include <cstring>

#include "serial/trace_sink.h"

namespace {

// Longer values of TORVIQ_TRACE are no path Windows opens.
constexpr DWORD kTargetCapacity = 1024;

// The system's message ends in a line break, which a trace line must not hold.
void TrimLineBreak(char* text) {
    std::size_t length = std::strlen(text);
    // Takes off "\r\n" one character at a time; the length check keeps a text made up only of line
    // breaks from being read before its start.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) {
        text[--length] = '\0';
    }
}

}  // namespace

CTraceSink::CTraceSink() : isOn(false), port{}, file(nullptr), ownsFile(false) {}

CTraceSink::~CTraceSink() {
    Stop();
}

void CTraceSink::Start(int portNumber) {
    // Closing first also resets the state, so that each early return below leaves the sink off.
    Stop();
    char target[kTargetCapacity];
    const DWORD length = GetEnvironmentVariableA("TORVIQ_TRACE", target, kTargetCapacity);
    // Windows returns 0 for an unset or empty variable, and the size it needs, not a length, when
    // the value does not fit; target holds no usable value then.
    if (length == 0 || length >= kTargetCapacity) return;
    if (std::strcmp(target, "stderr") == 0) {
        // This handle belongs to the process, so ownsFile stays false and Stop leaves it open.
        file = GetStdHandle(STD_ERROR_HANDLE);
        if (file == nullptr || file == INVALID_HANDLE_VALUE) {
            file = nullptr;
            return;
        }
    } else if (std::strcmp(target, "debug") != 0) {
        // With append access alone, Windows puts each write at the current end of the file.
        // Sharing for writing lets other sinks hold the same file open.
        file = CreateFileA(target, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            file = nullptr;
            return;
        }
        ownsFile = true;
    }
    // Reached with file still null for "debug", which is how WriteLine knows to use the debugger.
    CTraceText text(port, static_cast<int>(sizeof port));
    text.Add("COM").AddNumber(portNumber);
    isOn = true;
}

void CTraceSink::Stop() {
    if (ownsFile && file != nullptr) CloseHandle(file);
    file = nullptr;
    ownsFile = false;
    isOn = false;
}

void CTraceSink::WriteLine(const CTraceText& body) {
    if (!isOn) return;
    SYSTEMTIME utc;
    GetSystemTime(&utc);

    // The whole line is composed here first, since it has to go out in a single call.
    char buffer[kTraceLineCapacity];
    CTraceText line(buffer, static_cast<int>(sizeof buffer));
    line.AddUtcTime(utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                    utc.wMilliseconds);
    line.Add(kTraceSeparator).Add("thread ").AddNumber(GetCurrentThreadId());
    line.Add(kTraceSeparator).Add(port).Add(kTraceSeparator);
    line.Add(body.Text(), body.Length()).EndLine();

    if (file == nullptr) {
        OutputDebugStringA(line.Text());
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
        // Windows reports a serial port that another program holds open as access denied, so the
        // words name both causes.
        case ERROR_SHARING_VIOLATION:
            text.Add("access denied or in use ");
            break;
        default:
            text.Add("not opened ");
            break;
    }
    AddSystemError(text, error);
}
