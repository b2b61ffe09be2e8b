// The path and the hint ask the library's own answer to where a port
// number leads (src/ports/, compiled into the tool), so that they say what
// the library opens.
#include <string>

#include "ports/port_target.h"
#include "process.h"

namespace cli {

std::string PortPath(int port) {
    const PortTarget target = FindPortTarget(port);
    if (target.address[0] == '\0') return "COM" + std::to_string(port);
    return target.address;
}

std::string PortMappingHint(int port) {
    const PortTarget target = FindPortTarget(port);
    // Where no variable is read, COM port numbers are the system's own names.
    if (target.isConfigured || target.variable[0] == '\0') return std::string();
    const std::string variable = target.variable;
    const std::string example = variable + "=/dev/ttyUSB0";
    const std::string com = "  COM" + std::to_string(port);
    if (target.address[0] == '\0')
        return com + " leads nowhere unless " + variable + " names a device, e.g. " + example;
    return com + " is " + target.address + " because " + variable +
           " is not set; for another device set it, e.g. " + example;
}

}  // namespace cli
