// On Windows a COM port number is the system's own name of the port.
#include <cstdio>

#include "ports/port_target.h"

PortTarget FindPortTarget(int portNumber) {
    PortTarget target;
    // The device-namespace form opens COM10 and above too; the plain "COMn"
    // form only reaches COM1 to COM9.
    std::snprintf(target.address, sizeof target.address, "\\\\.\\COM%d", portNumber);
    return target;
}
