// CNetLink: a line to the modules through a network serial server, raw TCP
// ("tcp://") or Telnet with the COM Port Control option ("rfc2217://",
// see rfc2217_session.h). It only moves bytes, as a serial link does: one
// send per request (Nagle off), the bytes that have arrived counted and
// dropped without a round trip, the one waiting read ending the moment its
// bytes are in. The server's Telnet commands never reach the device: they
// are answered as they come. A connection that the server closes or
// resets is a failed line, as an unplugged adapter is.
#pragma once

#include <cstdint>
#include <memory>

#include "link/link.h"
#include "link/net_socket.h"
#include "link/rfc2217_session.h"
#include "link/line_address.h"

// Why an opening failed, for the trace.
enum class NetOpenFailure : std::uint8_t {
    kNone,
    kNameNotFound,   // "name not found"
    kRefused,        // "refused": nothing listens there
    kNoAnswer,       // "no answer within the time-out"
    kInUse,          // "in use": the server closed at once (another client has the line)
    kClosed,         // "closed by the server" during the set-up
    kRateRefused,    // "rate refused"
    kOptionRefused,  // "option refused": COM-PORT-OPTION or the framing
    kFailed,         // the system's error
};

// The trace's words for a failure.
const char* NetOpenFailureText(NetOpenFailure failure);

// A closed network link to the line address `address` names
// ("rfc2217://host:port"); null when no memory could be had or it is no
// line address. Nothing is connected yet.
std::unique_ptr<CLink> CreateNetLink(const char* address);

class CNetLink final : public CLink, private telnet::CSessionObserver {
public:
    explicit CNetLink(const LineAddress& address);
    ~CNetLink() override;

    // The reply time-out bounds the connection and the set-up.
    void BoundOpeningBy(int replyTimeoutMs) override { openBudgetMs = replyTimeoutMs; }
    // Connects and, for RFC 2217, sets the server's port to baudRate, 8N1,
    // no flow control, all within the opening's budget. 1 once connected
    // (and the rate acknowledged), else 0 with the reason in LastFailure()
    // and the trace. On an open link it returns 1, unchanged.
    int OpenPort(std::uint32_t baudRate) override;
    int ClosePort() override;
    bool PortFailed() const override { return portFailed; }
    std::uint32_t LineRate() const override { return lineRate; }
    NetOpenFailure LastFailure() const { return lastFailure; }
    unsigned long LastError() const { return lastError; }

    int SendBytes(const std::uint8_t* bytes, int count) override;
    std::int64_t RequestLeftMicros() override;
    int BytesWaiting() override;
    void DiscardInput() override;
    int ReadBy(std::uint8_t* buffer, int count, std::int64_t deadlineMicros) override;
    bool IsOwnedHere() const override;

    static constexpr int kQueueCapacity = 4096;

private:
    // The negotiation, into the trace.
    void OnCommand(bool sent, std::uint8_t verb, std::uint8_t option) override;
    void OnComPortCommand(bool sent, std::uint8_t code, const std::uint8_t* value,
                          int length) override;
    bool IsTracing() const;
    int Opened(bool reopening);
    bool IsUsable() const { return isOpen && !portFailed && IsOwnedHere(); }
    int Fail(NetOpenFailure failure, unsigned long error);
    // Takes what has arrived into the queue, without waiting; the Telnet
    // answers go out at once. Marks the line failed when the server is gone.
    void Pump();
    // Sends what the Telnet session has queued.
    void SendTelnetOutput(std::int64_t deadlineMicros);
    // The RFC 2217 set-up after the connection, by deadlineMicros.
    int SetUpComPort(std::int64_t deadlineMicros);
    // Whether the server closes a raw connection at once, as a server does
    // for a second client; waits up to waitMicros.
    bool ClosedAtOnce(std::int64_t waitMicros);
    void NoteFailed();
    int WaitOutDeadline(std::int64_t deadlineMicros);

    LineAddress address;
    char addressText[sizeof "rfc2217://[]:65535" + sizeof address.host] = {};
    CNetSocket socket;
    telnet::CRfc2217Session session;
    int openBudgetMs = 0;
    bool isOpen = false;
    bool portFailed = false;
    std::uint32_t lineRate = 0;
    std::int64_t requestLeftBy = 0;
    NetOpenFailure lastFailure = NetOpenFailure::kNone;
    unsigned long lastError = 0;
    long openedByProcess = 0;
    bool sawDataInSetUp = false;
    bool reopening = false;  // the opening under way follows a failure
    bool settingUp = false;  // connected, the opening not yet done
    // The received data bytes not yet read: [queueStart, queueEnd).
    int queueStart = 0;
    int queueEnd = 0;
    std::uint8_t queue[kQueueCapacity] = {};
};
