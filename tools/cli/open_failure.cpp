#include "open_failure.h"

#include "process.h"
#include "torviq_dll.h"

namespace cli {

std::string OpenFailureMessage(const Target& target, int code) {
    std::string message = "COM" + std::to_string(target.port) +
                          ": the port could not be opened: " + PortPath(target.port) + ": " +
                          TORVIQ_ErrorText(code) + " (error " + std::to_string(code) + ": " +
                          SystemErrorText(code) + ")";
    const std::string hint = PortMappingHint(target.port);
    if (!hint.empty()) message += "\n" + hint;
    return message;
}

std::string LineGoneMessage(const Target& target) {
    return "COM" + std::to_string(target.port) + ": the line went away (" + PortPath(target.port) +
           " failed or is gone); calls wait out their time-out and the port is opened again "
           "when it is back";
}

}  // namespace cli
