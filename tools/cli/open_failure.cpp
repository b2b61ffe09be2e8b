#include "open_failure.h"

#include "module_port.h"
#include "process.h"
#include "torviq_dll.h"

namespace cli {

std::string OpenFailureMessage(const Target& target, int code) {
    // A line address given to -p names itself; a COM number the path it leads to.
    const std::string where = target.line.empty() ? ": " + PortPath(target.port) : "";
    std::string message = PortName(target) + ": the port could not be opened" + where + ": " +
                          TORVIQ_ErrorText(code) + " (error " + std::to_string(code) + ": " +
                          SystemErrorText(code) + ")";
    const std::string hint = PortMappingHint(target.port);
    if (!hint.empty()) message += "\n" + hint;
    return message;
}

std::string LineGoneMessage(const Target& target) {
    return PortName(target) + ": the line went away (" + PortPath(target.port) +
           " failed or is gone); calls wait out their time-out and the port is opened again "
           "when it is back";
}

}  // namespace cli
