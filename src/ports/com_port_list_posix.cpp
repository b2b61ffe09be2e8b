// The COM port numbers that can be opened under the port mapping: every
// number from 1 to 255 whose device path is a terminal device. A port that
// another program holds for exclusive use is listed too, as Windows lists
// ports in use.
#include <unistd.h>

#include <cerrno>

#include "link/terminal_device_posix.h"
#include "ports/com_port_list.h"
#include "ports/port_target.h"
#include "torviq_dll.h"

namespace {

constexpr int kHighestListedPort = TORVIQ_MAX_COM_PORTS;  // entries are bytes

bool IsOpenableTerminal(int portNumber) {
    const int fd = OpenTerminal(FindPortTarget(portNumber).address);
    if (fd < 0) return errno == EBUSY;
    close(fd);
    return true;
}

}  // namespace

int ListComPorts(int* count, unsigned char* ports) {
    if (count == nullptr) return 1;
    int listed = 0;
    for (int port = 1; port <= kHighestListedPort; ++port) {
        if (!IsOpenableTerminal(port)) continue;
        if (ports != nullptr) ports[listed] = static_cast<unsigned char>(port);
        ++listed;
    }
    *count = listed;
    return 1;
}
