// The path and the hint ask the library's own answer to where a port
// number leads (src/ports/, compiled into the tool), so that they say what
// the library opens.
#include <cstdio>
#include <string>

#include "ports/port_target.h"
#include "process.h"

namespace cli {
namespace {

// A path as it is, with its control characters written out (\n, \t,
// \xHH), so that a message keeps one line.
std::string Shown(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

std::string PortPath(int port) {
    const PortTarget target = FindPortTarget(port);
    if (target.address[0] == '\0') return "COM" + std::to_string(port);
    return Shown(target.address);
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
    // Set but empty counts as not set, and is named as it is.
    const bool empty = GetVariable(variable).has_value();
    return com + " is " + target.address + " because " + variable +
           (empty ? " is empty" : " is not set") + "; for another device set it, e.g. " + example;
}

}  // namespace cli
