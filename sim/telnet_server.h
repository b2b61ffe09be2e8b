// CTelnetServer: the server's side of a Telnet connection with the COM Port
// Control option (RFC 2217), as a network serial server in front of the
// simulated line: it takes BINARY both ways, lets the client do
// COM-PORT-OPTION, answers each setting with the value now in force (the
// client's code plus 100) and refuses every other option. The simulated
// line has any rate and framing the client asks for.
#ifndef TORVIQ_SIM_TELNET_SERVER_H
#define TORVIQ_SIM_TELNET_SERVER_H

#include <cstdint>
#include <functional>
#include <string>

#include "link/telnet_options.h"
#include "link/telnet_output.h"
#include "link/telnet_reader.h"

namespace torviq_sim {

class CTelnetServer : private telnet::CTelnetEvents {
public:
    // log: one line per command received ("<") and sent (">").
    explicit CTelnetServer(std::function<void(const std::string&)> log);

    // A new client: everything negotiated is forgotten.
    void Start();
    // Takes count bytes from the client; its data go to out (room for count,
    // may be `in`), answers queue in Output(). Returns the data bytes.
    int Feed(const uint8_t* in, int count, uint8_t* out);
    telnet::CTelnetOutput& Output() { return output; }
    // The rate the client set; 0 before it set one.
    long BaudRate() const { return baudRate; }

private:
    void OnNegotiation(uint8_t verb, uint8_t option) override;
    void OnSubnegotiation(uint8_t option, const uint8_t* payload, int length) override;
    void Answer(uint8_t code, const uint8_t* value, int length);
    // Logs the commands queued in Output() from `from` on.
    void LogSent(int from);

    std::function<void(const std::string&)> log;
    telnet::CTelnetReader reader;
    telnet::CTelnetOptions options;
    telnet::CTelnetOutput output;
    long baudRate = 0;
    uint8_t dataSize = 8;
    uint8_t parity = 1;
    uint8_t stopSize = 1;
    uint8_t control = 1;
};

// "WILL COM-PORT-OPTION", "DONT 24"
std::string CommandText(uint8_t verb, uint8_t option);
// "SB COM-PORT-OPTION SET-BAUDRATE 9600", "SB COM-PORT-OPTION 106 00"
std::string ComPortText(uint8_t code, const uint8_t* value, int length);

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_TELNET_SERVER_H
