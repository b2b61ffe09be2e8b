// CDevice: a serial link plus the settings given by TORVIQ_InitDevice, and
// the module operations, each one request frame and one reply frame.
#pragma once

#include <cstdint>

#include "device/protocol.h"
#include "serial/serial_link.h"
#include "torviq_dll.h"

struct ExchangeRecord;

class CDevice : public CSerialLink {
public:
    explicit CDevice(int portNumber);
    virtual ~CDevice();

    // Opens the port (first call only, or afresh when it failed) and stores
    // the settings. 1 when the port is open, else 0; a baudRate of 0 or
    // below gives 0 at once.
    int Init(int baudRate, int reservedSetting, int replyTimeoutMs);

    int GetInfo(int address, DeviceInfo* info);
    int SetInfo(int address, const DeviceInfo* info);
    int ReadAD(int address, int* values, int reserved, int firstChannel, int lastChannel);
    int WriteDA(int address, int value, int channel);
    int GetDA(int address, int* value, int channel);
    int SetDO(int address, const std::uint8_t* states);
    int GetDO(int address, std::uint8_t* states);
    int GetDI(int address, std::uint8_t* states);

private:
    // A reply buffer large enough for any frame; lives on the caller's stack.
    struct ReplyFrame {
        std::uint8_t bytes[protocol::kMaxFrameLength];
    };

    // Builds the request for `command` around `payload`, drops stale input,
    // sends the request and collects a reply of replyLength bytes into reply.
    // While the link traces, the exchange is traced too.
    int Exchange(const protocol::Command& command, int address, const std::uint8_t* payload,
                 ReplyFrame& reply, std::int64_t replyLength);
    // The exchange itself; fills record, when given, with what the trace
    // reports.
    int Transact(const protocol::Command& command, int address, const std::uint8_t* payload,
                 ReplyFrame& reply, std::int64_t replyLength, ExchangeRecord* record);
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
    // Closes a port that failed and opens it once more, at the rate it had:
    // an adapter unplugged and plugged back in (same name) works again.
    void ReopenFailedPort();

    int baudRate;
    int replyTimeoutMs;
    int reservedSetting;
    int portNumber;
};
