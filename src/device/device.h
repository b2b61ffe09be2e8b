// CDevice: one port's link, the settings given by TORVIQ_InitDevice, the
// device's trace, and the module operations, each one request frame and one
// reply frame.
#pragma once

#include <cstdint>
#include <memory>

#include "device/call_cause.h"
#include "device/protocol.h"
#include "link/link.h"
#include "ports/port_target.h"
#include "torviq_dll.h"
#include "trace/trace_sink.h"

struct ExchangeRecord;

class CDevice {
public:
    explicit CDevice(int portNumber);
    ~CDevice();

    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Opens the port (first call only, or afresh when it failed) and stores
    // the settings, also when the port does not open: the device then acts
    // as on a port that failed, each call trying one opening. 1 when the
    // port is open, else 0; a baudRate of 0 or below gives 0 at once and
    // stores nothing.
    int Init(int baudRate, int reservedSetting, int replyTimeoutMs);
    // Closes the port, if it is open; always 1.
    int ClosePort();

    int GetInfo(int address, DeviceInfo* info);
    int SetInfo(int address, const DeviceInfo* info);
    int ReadAD(int address, int* values, int reserved, int firstChannel, int lastChannel);
    int WriteDA(int address, int value, int channel);
    int GetDA(int address, int* value, int channel);
    int SetDO(int address, const std::uint8_t* states);
    int GetDO(int address, std::uint8_t* states);
    int GetDI(int address, std::uint8_t* states);

    // Why the last operation ended as it did; for CallCause::kOpenFailed,
    // LastOpenError() is the system's code of the failed opening.
    CallCause LastCause() const { return lastCause; }
    unsigned long LastOpenError() const { return lastOpenError; }

private:
    // An argument no exchange can be made with: RESULT_FAILED, nothing sent.
    int RefuseArgument() {
        lastCause = CallCause::kBadArgument;
        return RESULT_FAILED;
    }
    // A reply buffer large enough for any frame; lives on the caller's stack.
    struct ReplyFrame {
        std::uint8_t bytes[protocol::kMaxFrameLength];
    };

    // Builds the request for `command` around `payload`, drops stale input,
    // sends the request and collects a reply of replyLength bytes into reply.
    // While the trace is on, the exchange is traced too.
    int Exchange(const protocol::Command& command, int address, const std::uint8_t* payload,
                 ReplyFrame& reply, std::int64_t replyLength);
    // The exchange itself; fills record with what the trace reports and
    // the cause is judged from (the stale byte count only while tracing).
    int Transact(const protocol::Command& command, int address, const std::uint8_t* payload,
                 ReplyFrame& reply, std::int64_t replyLength, ExchangeRecord& record);
    // Collects a reply of expectedLength bytes within the reply time-out,
    // returning as soon as it is complete, and validates it. The first
    // `capacity` bytes land in buffer; bytes beyond it (only for lengths no
    // frame can have) are counted and dropped.
    // The request as sent is what an echoing line returns ahead of the reply.
    // got: the bytes collected; echoDropped: whether an echo came first.
    int ReceiveReply(const std::uint8_t* request, int requestLength, std::uint8_t* buffer,
                     int capacity, std::int64_t expectedLength, std::int64_t& got,
                     bool& echoDropped);
    // Reads the first bytes of a reply, up to count, by the deadline; an
    // exact repeat of the request arriving first is dropped and the reply's
    // first bytes are awaited after it. Returns the count in buffer (0: none
    // arrived); more than count (up to requestLength) only when bytes
    // repeating the request's start ran past count and then stopped doing
    // so.
    int ReadFirstBytes(const std::uint8_t* request, int requestLength, std::uint8_t* buffer,
                       int count, std::int64_t deadlineMicros, bool& echoDropped);
    int ReadLines(const protocol::Command& command, int address, std::uint8_t* states);
    // Opens the link at baudRate: the one there is, closed first if it
    // failed; else a new one for where target leads, kept only once open.
    // A link that failed is replaced where the port now leads elsewhere.
    bool OpenLink(const PortTarget& target, std::uint32_t baudRate);
    // Whether the link was built for target: the same kind and address.
    bool LinkLeadsTo(const PortTarget& target) const;
    // Waits, asleep, for the bytes still owed by a reply cut short, until
    // they are in or their time is up, and takes them off the line.
    // Returns how many came.
    int DropOwedBytes();
    // For a device whose port has never opened: one opening, at the rate
    // and to where the port leads now. True when it is open.
    bool OpenMissingPort();
    // Closes a port that failed and opens it once more, at the rate it had:
    // an adapter unplugged and plugged back in (same name) works again.
    void ReopenFailedPort();

    // The reply time-out is counted in steps of this length.
    static constexpr int kStepMs = 10;
    static constexpr std::int64_t kStepMicros = std::int64_t{kStepMs} * 1000;

    // Declared before the link, which traces to it: destroyed after it.
    CTraceSink trace;
    // Null until the first opening succeeds; then the line of this device
    // until it is destroyed.
    std::unique_ptr<CLink> link;
    // Where the link was built for, as FindPortTarget said then.
    LineKind linkKind = LineKind::kSerialPort;
    char linkAddress[kPortAddressCapacity] = {};
    // The reply time-out in whole steps; 0 or below: no reply can be awaited.
    int replySteps;
    // The rest of a reply that was cut short, still on its way: how many
    // bytes, and by when (ClockMicros) they will have had their time on the
    // wire plus one step. The next exchange waits for them and drops them
    // before its request goes out; 0 bytes: none owed.
    int owedBytes;
    std::int64_t owedByMicros;
    int reservedSetting;
    int portNumber;
    // The rate the last Init asked for; 0 before any.
    std::uint32_t wantedRate = 0;
    CallCause lastCause = CallCause::kNone;
    unsigned long lastOpenError = 0;
};
