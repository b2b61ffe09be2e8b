// CNetPort: the simulated line served on a TCP port instead of a
// pseudo-terminal, as a network serial server serves a real line: raw (the
// bytes as they are) or as Telnet with the COM Port Control option
// (RFC 2217, see telnet_server.h). One client at a time, like such a
// server's default: a second one is taken and closed at once ("in use").
// The client's connecting and going away are the line's opening and
// closing; the hang-up module closes the connection and stops listening
// until the line comes back.
#ifndef TORVIQ_SIM_NET_PORT_H
#define TORVIQ_SIM_NET_PORT_H

#include <functional>
#include <string>
#include <vector>

#include "line_port.h"
#include "telnet_server.h"

namespace torviq_sim {

class CNetPort final : public CLinePort {
public:
    // Listens on host:port (port 0: one the system picks). log gets the
    // Telnet negotiation and the connections. Throws std::runtime_error.
    CNetPort(const std::string& host, int port, bool rfc2217,
             const std::function<void(const std::string&)>& log);
    ~CNetPort() override;

    CNetPort(const CNetPort&) = delete;
    CNetPort& operator=(const CNetPort&) = delete;

    bool IsOpen() const override { return listenFd >= 0; }
    void HangUp() override;
    void Reopen() override;
    // "rfc2217://127.0.0.1:47217"
    std::string Description() const override { return Address(); }
    std::string ReopenedAs() const override { return Address(); }
    std::string Address() const;

    size_t Read(uint8_t* buffer, size_t capacity, std::chrono::microseconds timeout) override;
    bool Write(const uint8_t* data, size_t length) override;
    FarEnd TakeFarEndEvents() override;
    bool FarEndOpen() const override { return clientFd >= 0; }
    size_t DropUnread() override { return 0; }
    long BaudRate() const override { return rfc2217 ? telnet.BaudRate() : 0; }

    static constexpr int kWriteStallMs = 200;

private:
    void Listen();
    void Accept();
    void CloseClient();
    // Sends all of bytes to the client; false when it cannot take them.
    bool SendAll(const uint8_t* bytes, size_t length);
    // Sends the Telnet answers queued.
    void SendTelnetOutput();

    std::string host;
    int port;  // the one listened on, once known
    bool rfc2217;
    std::function<void(const std::string&)> log;
    CTelnetServer telnet;
    int listenFd = -1;
    int clientFd = -1;
    FarEnd events;
    std::vector<uint8_t> escaped;
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_NET_PORT_H
