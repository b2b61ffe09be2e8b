// On POSIX a COM port number is mapped to the network line or the device
// path that TORVIQ_COM<n> names when it is set and not empty, otherwise to
// /dev/ttyS<n-1> (COM1 is /dev/ttyS0, as the system numbers its on-board
// ports), and for a number below 1 without a variable of its own, nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/line_address.h"
#include "ports/port_target.h"

PortTarget FindPortTarget(int portNumber) {
    PortTarget target;
    std::snprintf(target.variable, sizeof target.variable, "TORVIQ_COM%d", portNumber);
    const char* configured = std::getenv(target.variable);
    if (configured != nullptr && configured[0] != '\0') {
        target.isConfigured = true;
        if (std::strlen(configured) < sizeof target.address) {
            std::memcpy(target.address, configured, std::strlen(configured) + 1);
        }
        // "scheme://..." is meant as a network line, never as a path.
        if (HasScheme(configured)) {
            LineAddress line;
            target.kind = ParseLineAddress(target.address, line) ? LineKind::kNetwork
                                                                 : LineKind::kNotALineAddress;
        }
    } else if (portNumber >= 1) {
        std::snprintf(target.address, sizeof target.address, "/dev/ttyS%d", portNumber - 1);
    }
    target.isShown = target.address[0] != '\0';
    return target;
}
