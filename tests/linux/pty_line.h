// A pseudo-terminal owned by the test, published to the library as COM port
// `port` through its TORVIQ_COM<port> variable: the test reads the line's
// settings and plays the module end itself.
#pragma once

#include <string>

#include "torviq_dll.h"

namespace linux_tests {

class PtyLine {
public:
    explicit PtyLine(int port);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    int port() const { return port_; }
    const std::string& slavePath() const { return slavePath_; }
    // The test's own descriptor of the slave side, for tcgetattr.
    int slaveFd() const { return slaveFd_; }
    int masterFd() const { return masterFd_; }
    // Closes the module end, as an unplugged adapter would: the library's
    // descriptor of the slave side is hung up.
    void HangUp();

private:
    int port_;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
};

// A device for `port` with a reply time-out of 100 ms, released at the end
// of the scope.
class Device {
public:
    explicit Device(int port) : handle_(TORVIQ_CreateDevice(port)) {}
    ~Device() { TORVIQ_ReleaseDevice(handle_); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    int Init(int baudRate) { return TORVIQ_InitDevice(handle_, baudRate, 0, 100); }
    TORVIQ_HANDLE handle() const { return handle_; }

private:
    TORVIQ_HANDLE handle_;
};

// Sets (or with nullptr removes) TORVIQ_COM<port> for this process.
void MapPort(int port, const char* path);

}  // namespace linux_tests
