// The one exchange every module command performs: drop stale input, send
// the request, then take the reply as soon as it is complete, within the
// reply time-out counted in 10 ms steps from when the request has left the
// line, and validate it. A two-wire line that echoes what is sent delivers
// the request itself first: that copy is dropped.
#include <algorithm>
#include <cstring>

#include "device/device.h"
#include "device/exchange_trace.h"
#include "device/frame.h"
#include "link/clock.h"
#include "link/wire_time.h"

using namespace protocol;

namespace {

int Clamp(std::int64_t wanted, int room) {
    return wanted < room ? static_cast<int>(wanted) : room;
}

}  // namespace

int CDevice::ReadFirstBytes(const std::uint8_t* request, int requestLength, std::uint8_t* buffer,
                            int count, std::int64_t deadlineMicros, bool& echoDropped) {
    int got = link->ReadBy(buffer, count, deadlineMicros);
    // While the bytes repeat the start of the request, read on up to its
    // length: only then is the echo told from bytes that merely begin alike.
    // Past count one byte at a time: beyond count only bytes that still
    // repeat the request come off the queue, and the one that stops doing
    // so; the first count of such bytes fail the reply's checks anyway.
    while (got > 0 && got < requestLength && std::memcmp(buffer, request, got) == 0) {
        const int upTo = std::min(requestLength, std::max(count, got + 1));
        const int more = link->ReadBy(buffer + got, upTo - got, deadlineMicros);
        if (more <= 0) return got;  // an echo cut short stays: no exact repeat
        got += more;
    }
    if (got < requestLength || std::memcmp(buffer, request, requestLength) != 0) return got;

    // The line's echo of the request (a reply never begins with the request
    // head): dropped, and the reply's first byte awaited in its place.
    echoDropped = true;
    got -= requestLength;
    std::memmove(buffer, buffer + requestLength, got);
    return got > 0 ? got : link->ReadBy(buffer, count, deadlineMicros);
}

int CDevice::ReceiveReply(const std::uint8_t* request, int requestLength, std::uint8_t* buffer,
                          int capacity, std::int64_t expectedLength, std::int64_t& got,
                          bool& echoDropped) {
    got = 0;
    if (expectedLength < kMinFrameLength) return RESULT_FAILED;

    // N steps for the first byte, one step more for the rest of the reply,
    // counted from when the request has left the line: its own time on the
    // wire is no part of the module's time to answer.
    const std::int64_t firstByteBy = link->RequestLeftMicros() + replySteps * kStepMicros;
    const std::int64_t completeBy = firstByteBy + kStepMicros;

    // The first byte decides between no reply and a failed one. The whole
    // reply is waited for until the first byte is due (one wake-up when it
    // comes whole); whatever has arrived by then counts, none is no reply.
    // An echo of the request is no reply's first byte.
    got = ReadFirstBytes(request, requestLength, buffer, Clamp(expectedLength, capacity),
                         firstByteBy, echoDropped);
    if (got <= 0) return RESULT_NO_REPLY;

    // The rest in as few reads as the buffer allows, each waking once when
    // complete. Never more than the expected length comes off the queue;
    // bytes of a length no frame can have are counted in the overflow area.
    std::uint8_t overflow[kMaxFrameLength];
    while (got < expectedLength) {
        const std::int64_t missing = expectedLength - got;
        const bool inBuffer = got < capacity;
        const int count = inBuffer ? Clamp(missing, capacity - static_cast<int>(got))
                                   : Clamp(missing, static_cast<int>(sizeof overflow));
        const int taken = link->ReadBy(inBuffer ? buffer + got : overflow, count, completeBy);
        // Counted before giving up: the trace shows what really arrived.
        if (taken > 0) got += taken;
        if (taken < count) return RESULT_FAILED;
    }
    // More than expected only when bytes that began like the request's echo
    // were not one: the first expectedLength of them fail the checks.
    return IsValidReply(buffer, expectedLength) ? RESULT_OK : RESULT_FAILED;
}

int CDevice::DropOwedBytes() {
    if (owedBytes <= 0) return 0;
    std::uint8_t owed[kMaxFrameLength];
    const int came = link->ReadBy(owed, owedBytes, owedByMicros);
    owedBytes = 0;
    return came;
}

int CDevice::Exchange(const Command& command, int address, const std::uint8_t* payload,
                      ReplyFrame& reply, std::int64_t replyLength) {
    ExchangeRecord record(command, replyLength);
    record.stepMs = kStepMs;
    record.waitedMs = replySteps * kStepMs;
    // The cause and the trace read the reply only as far as it was received.
    // cppcheck-suppress ctuuninitvar
    record.reply = reply.bytes;
    record.replyCapacity = static_cast<int>(sizeof reply.bytes);
    record.traced = trace.IsOn();
    const std::int64_t startedAt = record.traced ? ClockMicros() : 0;
    record.result = Transact(command, address, payload, reply, replyLength, record);
    record.lineGone = link != nullptr && link->PortFailed();
    lastCause = ExchangeCause(record);
    if (record.traced) {
        record.elapsedMicros = ClockMicros() - startedAt;
        TraceExchange(trace, record, lastCause);
    }
    return record.result;
}

int CDevice::Transact(const Command& command, int address, const std::uint8_t* payload,
                      ReplyFrame& reply, std::int64_t replyLength, ExchangeRecord& record) {
    record.address = LowByte(address);
    // A device inherited through fork belongs to the parent: the child's
    // call must neither drop the parent's input nor send.
    if (link != nullptr && !link->IsOwnedHere()) {
        record.unsent = CallCause::kNotOwned;
        return RESULT_FAILED;
    }
    // Below one step no reply can be waited for. Nothing goes out then, so a
    // module never acts on a request whose call reports a failure. (A device
    // never initialised has no steps.)
    if (replySteps <= 0) {
        record.unsent = link == nullptr ? CallCause::kNotOpen : CallCause::kTimeoutBelowStep;
        return RESULT_NO_REPLY;
    }
    // A port that did not open at Init is one that failed: one opening per
    // call; while it is missing the call waits out its time-out, asleep, as
    // on a silent line.
    if (link == nullptr && !OpenMissingPort()) {
        record.unsent = CallCause::kNotOpen;
        SleepUntil(ClockMicros() + replySteps * kStepMicros);
        return RESULT_NO_REPLY;
    }
    static_assert(sizeof(ReplyFrame::bytes) >= kMaxRequestLength, "an echo fits the reply buffer");
    // One new opening of a port that failed, before anything goes out; if
    // it is still missing the call waits out its time-out as on a silent
    // line.
    if (link->PortFailed()) ReopenFailedPort();
    std::uint8_t request[kMaxRequestLength];
    const int length = BuildRequest(command, address, payload, request);
    // The rest of a reply cut short is still on its way: let it come and
    // go first, or it would become the start of this exchange's reply.
    const int owedCame = DropOwedBytes();
    // Whatever is queued now is a late or over-long reply of an earlier
    // exchange, or noise: it must not become this exchange's reply.
    if (record.traced) record.staleBytes = owedCame + link->BytesWaiting();
    link->DiscardInput();
    // A write held up past the call's budget (BoundWrites in Init) is given
    // up: no reply can come in time. A failed write, or none on a failed
    // port, shows as a missing reply: the call waits out its time-out.
    int sent = link->SendBytes(request, length);
    if (link->PortFailed()) sent = length;
    std::int64_t got = 0;
    bool echoDropped = false;
    const int result = sent < length
                           ? RESULT_NO_REPLY
                           : ReceiveReply(request, length, reply.bytes, sizeof reply.bytes,
                                          replyLength, got, echoDropped);
    // Cut short: the rest may still come, at the line's rate.
    if (result == RESULT_FAILED && got > 0 && got < replyLength) {
        const std::int64_t owed = std::min<std::int64_t>(replyLength - got, kMaxFrameLength);
        owedBytes = static_cast<int>(owed);
        owedByMicros = ClockMicros() + WireMicros(owed, link->LineRate()) + kStepMicros;
    }
    std::memcpy(record.request, request, static_cast<std::size_t>(length));
    record.requestLength = length;
    record.sentBytes = sent;
    record.received = got;
    record.echoDropped = echoDropped;
    return result;
}
