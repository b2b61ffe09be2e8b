#include "device/exchange_trace.h"

#include "device/frame.h"
#include "torviq_dll.h"

using namespace protocol;

namespace {

const char* ResultName(int result) {
    switch (result) {
        case RESULT_OK:
            return "RESULT_OK";
        case RESULT_NO_REPLY:
            return "RESULT_NO_REPLY";
        default:
            return "RESULT_FAILED";
    }
}

// Why the exchange did not end with a valid reply, in the order the reply
// is checked.
void AddReason(CTraceText& text, const ExchangeRecord& record) {
    const std::uint8_t* reply = record.reply;
    const std::int64_t length = record.expectedLength;
    if (record.requestLength == 0) {
        text.Add("time-out below one ").AddNumber(record.stepMs).Add(" ms step: nothing sent");
    } else if (record.received == 0) {
        text.Add("no byte within ").AddNumber(record.waitedMs).Add(" ms");
    } else if (record.received < length) {
        text.AddNumber(record.received).Add(" of ").AddNumber(length).Add(" bytes by ");
        text.AddNumber(record.waitedMs + record.stepMs).Add(" ms");
    } else if (length < kMinFrameLength || length > kMaxFrameLength) {
        text.Add("a reply of ").AddNumber(length).Add(" bytes, which no frame can be");
    } else if (!HasReplyHead(reply)) {
        text.Add("head ").AddHexByte(reply[0]).Add(" where ");
        text.AddHexByte(FRAME_REPLY_HEAD).Add(" belongs");
    } else if (!HasLengthByte(reply, length)) {
        text.Add("length byte ").AddNumber(reply[kLengthByte]).Add(" where ");
        text.AddNumber(length).Add(" belongs");
    } else if (!HasTail(reply, length)) {
        text.Add("tail ").AddHexByte(reply[length - 1]).Add(" where ");
        text.AddHexByte(FRAME_TAIL).Add(" belongs");
    } else if (!HasChecksum(reply, length)) {
        text.Add("checksum ").AddHexByte(reply[length - 2]).Add(" where ");
        text.AddHexByte(FrameChecksum(reply, static_cast<int>(length - 2))).Add(" belongs");
    } else {
        text.Add("the reply was refused");
    }
}

}  // namespace

void TraceExchange(CTraceSink& trace, const ExchangeRecord& record) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    text.Add(record.command.name).Add(" ").AddHexByte(static_cast<std::uint8_t>(record.address));
    text.Add(kTraceSeparator).Add("stale ").AddNumber(record.staleBytes).Add(" dropped");
    text.Add(kTraceSeparator).Add("sent ").AddBytes(record.request, record.requestLength);
    if (record.echoDropped) text.Add(kTraceSeparator).Add("echo dropped");

    // Bytes of a length no frame can have were counted, not kept.
    const std::int64_t kept =
        record.received < record.replyCapacity ? record.received : record.replyCapacity;
    text.Add(kTraceSeparator).Add("got ").AddBytes(record.reply, kept);
    if (record.received > kept) text.Add(" and ").AddNumber(record.received - kept).Add(" more");

    text.Add(kTraceSeparator).AddMillis(record.elapsedMicros);
    text.Add(kTraceSeparator).Add(ResultName(record.result));
    if (record.result != RESULT_OK) {
        text.Add(": ");
        AddReason(text, record);
    }
    trace.WriteLine(text);
}
