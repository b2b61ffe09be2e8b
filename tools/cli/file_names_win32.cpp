/*
 * Opens a file by turning its UTF-8 name and mode into UTF-16 for the wide C library call.
 */
#include <windows.h>

#include <cerrno>
#include <string>

#include "file_names.h"

namespace cli {
namespace {

// Empty when `text` is not UTF-8.
std::wstring Utf16(const std::string& text) {
    // This first call only measures. With an explicit length, no terminating zero is counted in
    // the size.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring converted(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        converted.data(), size);
    return converted;
}

}  // namespace

std::FILE* OpenFile(const std::string& name, const char* mode) {
    const std::wstring wideName = Utf16(name);
    const std::wstring wideMode = Utf16(mode);
    // An empty name ends here as well as one that is not UTF-8. errno is set because callers such
    // as CCsvLog build their message from it.
    if (wideName.empty() || wideMode.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(wideName.c_str(), wideMode.c_str());
}

}  // namespace cli
