/*
 * Opens the device first and checks the open descriptor afterwards, so the checks and the caller
 * concern the same device.
 */
#include "link/terminal_device_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/standard_streams_posix.h"

int OpenTerminal(const char* path) {
    if (path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    const int fd = KeepOffStandardStreams(open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || !isatty(fd)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = ENOTTY;
        return -1;
    }
    return fd;
}
