/*
 * Judges from the record of one finished exchange why it ended as it did, and words that for the
 * trace. ExchangeCause goes through the record in the order things happen: request sent, port
 * still working, bytes arrived, then the reply's own checks. CDevice::Exchange keeps the cause as
 * the last error and, when tracing is on, hands it to TraceExchange with the same record. The two
 * belong together, because AddReason indexes the reply bytes on the strength of the cause alone.
 */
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

// What of the reply arrived when it was not all there in time.
void AddShortfall(CTraceText& text, const ExchangeRecord& record) {
    if (record.received == 0) {
        text.Add("no byte within ").AddNumber(record.waitedMs).Add(" ms");
        return;
    }
    // The rest of a reply gets one step more than its first byte: with 10 steps of 10 ms the first
    // byte is due by 100 ms and the whole by 110 ms.
    text.AddNumber(record.received).Add(" of ").AddNumber(record.expectedLength).Add(" bytes by ");
    text.AddNumber(record.waitedMs + record.stepMs).Add(" ms");
}

// Why the exchange did not end with a valid reply, in words.
void AddReason(CTraceText& text, const ExchangeRecord& record, CallCause cause) {
    const std::uint8_t* reply = record.reply;
    const std::int64_t length = record.expectedLength;
    switch (cause) {
        case CallCause::kNotOpen:
            text.Add("port not open: nothing sent");
            break;
        case CallCause::kTimeoutBelowStep:
            text.Add("time-out below one ").AddNumber(record.stepMs).Add(" ms step: nothing sent");
            break;
        case CallCause::kNotOwned:
            text.Add("the device belongs to the parent process: nothing sent");
            break;
        case CallCause::kModuleSilent:
        case CallCause::kReplyCutShort:
        case CallCause::kLineGone:
            AddShortfall(text, record);
            break;
        case CallCause::kRequestHeldUp:
            text.Add("request held up: ").AddNumber(record.sentBytes).Add(" of ");
            text.AddNumber(record.requestLength).Add(" bytes sent");
            break;
        case CallCause::kNoFrameLength:
            text.Add("a reply of ").AddNumber(length).Add(" bytes, which no frame can be");
            break;
        // The cases from here on read the reply. ExchangeCause names them only once length bytes
        // have come and length is 6 to 255, so the bytes at length - 1 and length - 2 exist.
        case CallCause::kReplyHead:
            text.Add("head ").AddHexByte(reply[0]).Add(" where ");
            text.AddHexByte(FRAME_REPLY_HEAD).Add(" belongs");
            break;
        case CallCause::kReplyLength:
            text.Add("length byte ").AddNumber(reply[kLengthByte]).Add(" where ");
            text.AddNumber(length).Add(" belongs");
            break;
        case CallCause::kReplyTail:
            text.Add("tail ").AddHexByte(reply[length - 1]).Add(" where ");
            text.AddHexByte(FRAME_TAIL).Add(" belongs");
            break;
        case CallCause::kReplyChecksum:
            // The checksum stands just before the tail and covers all bytes ahead of it: for 5A 01
            // 06 01 the sum is 62, plus the bias 24 gives 86, expected at byte 4.
            text.Add("checksum ").AddHexByte(reply[length - 2]).Add(" where ");
            text.AddHexByte(FrameChecksum(reply, static_cast<int>(length - 2))).Add(" belongs");
            break;
        default:
            text.Add("the reply was refused");
            break;
    }
}

}  // namespace

CallCause ExchangeCause(const ExchangeRecord& record) {
    if (record.result == RESULT_OK) return CallCause::kNone;
    // Transact fills in requestLength only after its write, so 0 means that it returned early, and
    // each early return sets unsent.
    if (record.requestLength == 0) return record.unsent;
    // Transact reports a failed port's write as complete, so a short count here means a held-up
    // write and not a lost port.
    if (record.sentBytes < record.requestLength) return CallCause::kRequestHeldUp;
    // A port that failed explains whatever did not arrive.
    if (record.lineGone) return CallCause::kLineGone;
    const std::int64_t length = record.expectedLength;
    if (record.received == 0) return CallCause::kModuleSilent;
    // Must come before the checks below: past this line all length bytes are there to be read.
    if (record.received < length) return CallCause::kReplyCutShort;
    // The checks in the order the reply is checked.
    if (length < kMinFrameLength || length > kMaxFrameLength) return CallCause::kNoFrameLength;
    const std::uint8_t* reply = record.reply;
    if (!HasReplyHead(reply)) return CallCause::kReplyHead;
    if (!HasLengthByte(reply, length)) return CallCause::kReplyLength;
    if (!HasTail(reply, length)) return CallCause::kReplyTail;
    if (!HasChecksum(reply, length)) return CallCause::kReplyChecksum;
    return CallCause::kReplyHead;  // refused by a check the reply does not show
}

void TraceExchange(CTraceSink& trace, const ExchangeRecord& record, CallCause cause) {
    char buffer[kTraceLineCapacity];
    CTraceText text(buffer, static_cast<int>(sizeof buffer));
    text.Add(record.command.name).Add(" ").AddHexByte(static_cast<std::uint8_t>(record.address));
    text.Add(kTraceSeparator).Add("stale ").AddNumber(record.staleBytes).Add(" dropped");
    text.Add(kTraceSeparator).Add("sent ").AddBytes(record.request, record.requestLength);
    if (record.echoDropped) text.Add(kTraceSeparator).Add("echo dropped");

    // Bytes of a length no frame can have were counted, not kept.
    const std::int64_t kept =
        record.received < record.replyCapacity ? record.received : record.replyCapacity;
    // With room for 255 bytes and 257 received, this prints the 255 and then "and 2 more"; reading
    // up to received would run past the reply buffer.
    text.Add(kTraceSeparator).Add("got ").AddBytes(record.reply, kept);
    if (record.received > kept) text.Add(" and ").AddNumber(record.received - kept).Add(" more");

    text.Add(kTraceSeparator).AddMillis(record.elapsedMicros);
    text.Add(kTraceSeparator).Add(ResultName(record.result));
    if (record.result != RESULT_OK) {
        text.Add(": ");
        AddReason(text, record, cause);
    }
    trace.WriteLine(text);
}
