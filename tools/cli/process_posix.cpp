#include <stdlib.h>
#include <unistd.h>

#include "process.h"

namespace cli {

std::optional<std::string> GetVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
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

std::string MakeScratchFile() {
    const std::optional<std::string> folder = GetVariable("TMPDIR");
    std::string path = (folder && !folder->empty() ? *folder : "/tmp") + "/torviq-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::string();
    close(fd);
    return path;
}

}  // namespace cli
