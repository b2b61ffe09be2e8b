/*
 * Reaches the process environment and errno through the C library, copying results into strings
 * the caller owns.
 */
#include <stdlib.h>
#include <string.h>

#include <cerrno>

#include "process.h"

namespace cli {

std::optional<std::string> GetVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // A variable set to nothing is not null and comes back as an empty string.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void SetVariable(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

int LastErrorCode() {
    return errno;
}

std::string SystemErrorText(int code) {
    return strerror(code);
}

}  // namespace cli
