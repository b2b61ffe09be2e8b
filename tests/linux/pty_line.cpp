/*
 * Opens a pseudo-terminal pair and publishes the slave's path in the environment variable of its
 * port, where the library looks it up; destruction withdraws the variable before closing both
 * ends.
 */
#include "pty_line.h"

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace linux_tests {

void MapPort(int port, const char* path) {
    const std::string name = "TORVIQ_COM" + std::to_string(port);
    if (path == nullptr) {
        unsetenv(name.c_str());
    } else {
        setenv(name.c_str(), path, 1);
    }
}

PtyLine::PtyLine(int port) : port_(port) {
    char name[128];
    if (openpty(&masterFd_, &slaveFd_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    slavePath_ = name;
    MapPort(port_, slavePath_.c_str());
}

PtyLine::~PtyLine() {
    MapPort(port_, nullptr);
    close(slaveFd_);
    HangUp();
}

void PtyLine::HangUp() {
    // A test may hang up before the destructor does; -1 prevents a second close.
    if (masterFd_ < 0) return;
    close(masterFd_);
    masterFd_ = -1;
}

}  // namespace linux_tests
