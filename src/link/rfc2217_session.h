// CRfc2217Session: the client's side of a Telnet connection with the COM
// Port Control option (RFC 2217), as pure code: bytes from the server go in,
// data bytes and the bytes to send come out, and the session tells how far
// the set-up has come. The link moves the bytes.
//
// The set-up: this side offers BINARY both ways and COM-PORT-OPTION; once
// the server takes COM-PORT-OPTION (DO), it sets the server's port to 8 data
// bits, no parity, one stop bit, no flow control and, last, the rate. The
// set-up is done when the server acknowledges that rate. The acknowledgement
// of the flow control (a modem-line setting that a server in front of a
// pseudo-terminal never gives) is not awaited, nor is BINARY: the data are
// never altered either way. Every option the server offers or asks for that
// this side does not use is refused, once per request (RFC 1143).
#pragma once

#include <cstdint>

#include "link/telnet_options.h"
#include "link/telnet_output.h"
#include "link/telnet_reader.h"

namespace telnet {

// Sees each command sent and received, for a trace. `sent`: this side's.
class CSessionObserver {
public:
    virtual void OnCommand(bool sent, std::uint8_t verb, std::uint8_t option) = 0;
    virtual void OnComPortCommand(bool sent, std::uint8_t code, const std::uint8_t* value,
                                  int length) = 0;

protected:
    ~CSessionObserver() = default;
};

class CRfc2217Session : private CTelnetEvents {
public:
    enum class Stage : std::uint8_t {
        kNegotiating,     // waiting for COM-PORT-OPTION or the rate's acknowledgement
        kReady,           // the rate is acknowledged: data may flow
        kComPortRefused,  // the server will not do COM-PORT-OPTION
        kRateRefused,     // the server set another rate than asked
        kFramingRefused,  // the server set other data bits, parity or stop bits
    };

    CRfc2217Session();

    // A new connection at baudRate: forgets everything and queues this
    // side's offers in Output().
    void Start(std::uint32_t baudRate, CSessionObserver* sessionObserver = nullptr);
    // Takes count bytes from the server. Data bytes go to out (room for
    // count; may be `in`); answers and requests queue in Output().
    // Returns the number of data bytes.
    int Feed(const std::uint8_t* in, int count, std::uint8_t* out);
    // What is to be sent; the link clears it once sent.
    CTelnetOutput& Output() { return output; }
    Stage CurrentStage() const { return stage; }
    // The rate the server acknowledged; 0 before.
    std::uint32_t AcknowledgedRate() const { return acknowledgedRate; }

private:
    void OnNegotiation(std::uint8_t verb, std::uint8_t option) override;
    void OnSubnegotiation(std::uint8_t option, const std::uint8_t* payload, int length) override;
    void Ask(Side side, std::uint8_t option);
    void SendSetting(std::uint8_t code, const std::uint8_t* value, int length);
    // Queues the port's settings once COM-PORT-OPTION is on.
    void SendSettings();
    void Refuse(Stage refusal);
    // Appends the output queued since `from` to the observer, command by
    // command.
    void ShowSent(int from);

    CTelnetReader reader;
    CTelnetOptions options;
    CTelnetOutput output;
    CSessionObserver* observer = nullptr;
    std::uint32_t rate = 0;
    std::uint32_t acknowledgedRate = 0;
    bool settingsSent = false;
    Stage stage = Stage::kNegotiating;
};

}  // namespace telnet
