// Descriptors the library opens stay off 0, 1 and 2. In a process whose
// standard streams are closed (a daemon) the next open would take one of
// them, and whatever the program or its libraries then write to "standard
// error" would go to that port or file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

constexpr int kFirstOwnDescriptor = 3;

// fd itself when it is above the standard streams (or negative); otherwise
// a close-on-exec copy above them, with fd closed. -1 with errno set when no
// copy can be made.
inline int KeepOffStandardStreams(int fd) {
    if (fd < 0 || fd >= kFirstOwnDescriptor) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}
