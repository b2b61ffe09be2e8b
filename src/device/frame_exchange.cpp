// The one exchange every module command performs: build and checksum the
// request, send it, then poll for the reply in 10 ms pauses and validate it.
#include <cstring>

#include "device/device.h"

using namespace protocol;

namespace {

constexpr DWORD kPauseMs = 10;

int Clamp(std::int64_t wanted, int room) {
    return wanted < room ? static_cast<int>(wanted) : room;
}

}  // namespace

std::uint8_t CDevice::FrameChecksum(const std::uint8_t* bytes, int count) {
    std::uint8_t sum = 0;
    for (int i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return static_cast<std::uint8_t>(sum + CHECKSUM_BIAS);
}

int CDevice::ReceiveReply(std::uint8_t* buffer, int capacity, std::int64_t expectedLength) {
    if (expectedLength < kMinFrameLength) return RESULT_FAILED;

    // The time-out is counted in pauses: waiting for the first byte gives up
    // when the counter reaches the budget, collecting when it exceeds it.
    const int budget = replyTimeoutMs / 10;
    int pauses = 0;

    if (BytesWaiting() == 0) {
        for (;;) {
            Sleep(kPauseMs);
            ++pauses;
            if (pauses >= budget) return RESULT_NO_REPLY;
            if (BytesWaiting() != 0) break;
        }
    }

    std::uint8_t overflow[kMaxFrameLength];
    std::int64_t got = 0;
    for (;;) {
        Sleep(kPauseMs);
        ++pauses;
        if (pauses > budget) return RESULT_FAILED;
        if (BytesWaiting() != 0) {
            // Never take more than the expected length off the queue.
            const std::int64_t missing = expectedLength - got;
            if (got < capacity) {
                got += ReadBytes(buffer + got, Clamp(missing, capacity - static_cast<int>(got)));
            } else {
                got += ReadBytes(overflow, Clamp(missing, static_cast<int>(sizeof overflow)));
            }
        }
        if (got == expectedLength) break;
    }

    const std::int64_t length = got;
    if (buffer[0] != FRAME_REPLY_HEAD) return RESULT_FAILED;
    if (length > kMaxFrameLength || buffer[kLengthByte] != length) return RESULT_FAILED;
    if (buffer[length - 1] != FRAME_TAIL) return RESULT_FAILED;
    if (FrameChecksum(buffer, static_cast<int>(length - 2)) != buffer[length - 2]) {
        return RESULT_FAILED;
    }
    return RESULT_OK;
}

void CDevice::DiscardQueued(std::int64_t limit) {
    std::int64_t queued = BytesWaiting();
    if (queued > limit) queued = limit;
    std::uint8_t scratch[kMaxFrameLength];
    while (queued > 0) {
        const int taken = ReadBytes(scratch, Clamp(queued, static_cast<int>(sizeof scratch)));
        if (taken <= 0) break;
        queued -= taken;
    }
}

int CDevice::Exchange(const Command& command, int address, const std::uint8_t* payload,
                      ReplyFrame& reply, std::int64_t replyLength) {
    const int n = command.requestLength;
    std::uint8_t request[kMaxRequestLength];
    request[0] = FRAME_REQUEST_HEAD;
    request[kAddressByte] = LowByte(address);
    request[kLengthByte] = static_cast<std::uint8_t>(n);
    request[kCommandByte] = command.code;
    if (n > kMinFrameLength) std::memcpy(request + kPayloadStart, payload, n - kMinFrameLength);
    request[n - 2] = FrameChecksum(request, n - 2);
    request[n - 1] = FRAME_TAIL;

    SendBytes(request, n);  // a failed write shows as a missing reply
    return ReceiveReply(reply.bytes, sizeof reply.bytes, replyLength);
}
