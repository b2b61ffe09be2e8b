// The COM port numbers that can be opened under the port mapping: every
// number from 1 to 255 whose device path is a terminal device, and every
// number that TORVIQ_COM<n> maps to a network line. A port that another
// program holds for exclusive use is listed too, as Windows lists ports in
// use.
#include <unistd.h>

#include <cerrno>

#include "link/terminal_device_posix.h"
#include "ports/com_port_list.h"
#include "ports/port_target.h"
#include "torviq_dll.h"

namespace {

constexpr int kHighestListedPort = TORVIQ_MAX_COM_PORTS;  // entries are bytes

bool IsListed(int portNumber) {
    const PortTarget target = FindPortTarget(portNumber);
    if (target.kind == LineKind::kNetwork) return true;
    if (target.kind != LineKind::kSerialPort) return false;
    const int fd = OpenTerminal(target.address);
    if (fd < 0) return errno == EBUSY;
    close(fd);
    return true;
}

}  // namespace

int ListComPorts(int* count, unsigned char* ports) {
    if (count == nullptr) return 1;
    int listed = 0;
    for (int port = 1; port <= kHighestListedPort; ++port) {
        if (!IsListed(port)) continue;
        if (ports != nullptr) ports[listed] = static_cast<unsigned char>(port);
        ++listed;
    }
    *count = listed;
    return 1;
}
