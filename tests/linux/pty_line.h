// A pseudo-terminal owned by the test, published to the library as COM port
// `port` through its TORVIQ_COM<port> variable: the test reads the line's
// settings and plays the module end itself.
#pragma once

#include <string>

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

// Sets (or with nullptr removes) TORVIQ_COM<port> for this process.
void MapPort(int port, const char* path);

}  // namespace linux_tests
