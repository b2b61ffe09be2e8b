/*
 * Reaches the environment and the thread's last error through the ANSI Win32 calls.
 */
#include <windows.h>

#include "process.h"

namespace cli {

std::optional<std::string> GetVariable(const std::string& name) {
    // With no buffer the call returns the size including the terminator: 4 for "abc", where the
    // second call returns 3.
    const DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::string value(size, '\0');
    const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), size);
    // A length not below size means the value grew between the calls; the result is then empty.
    value.resize(length < size ? length : 0);
    return value;
}

void SetVariable(const std::string& name, const std::optional<std::string>& value) {
    // A null value removes the variable.
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

int LastErrorCode() {
    return static_cast<int>(GetLastError());
}

std::string SystemErrorText(int code) {
    char text[256];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string words(text, length);
    // The system's texts end with a line break.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    return words.empty() ? "no text for this error" : words;
}

}  // namespace cli
