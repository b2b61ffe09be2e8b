/*
 * Maps a port number to a device path and opens it, handing back a descriptor only for a terminal.
 */
#include "serial/terminal_device_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string PortDevicePath(int portNumber) {
    const std::string variable = "TORVIQ_COM" + std::to_string(portNumber);
    const char* configured = std::getenv(variable.c_str());
    if (configured != nullptr && configured[0] != '\0') return configured;
    if (portNumber < 1) return std::string();
    // Ports count from 1, ttyS devices from 0: port 1 is /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

int OpenTerminal(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Without O_NONBLOCK the open could wait for carrier and ReadQueued could block.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || !isatty(fd)) {
        close(fd);
        // Set after close, which may change errno; OpenPort traces it.
        errno = ENOTTY;
        return -1;
    }
    return fd;
}
