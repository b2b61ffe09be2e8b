#include "device/frame.h"

#include <cstring>

namespace protocol {

std::uint8_t FrameChecksum(const std::uint8_t* bytes, int count) {
    std::uint8_t sum = 0;
    for (int i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return static_cast<std::uint8_t>(sum + CHECKSUM_BIAS);
}

int BuildRequest(const Command& command, int address, const std::uint8_t* payload,
                 std::uint8_t* request) {
    const int n = RequestLength(command);
    request[0] = FRAME_REQUEST_HEAD;
    request[kAddressByte] = LowByte(address);
    request[kLengthByte] = static_cast<std::uint8_t>(n);
    request[kCommandByte] = command.code;
    if (command.payloadLength > 0) {
        std::memcpy(request + kPayloadStart, payload, command.payloadLength);
    }
    request[n - 2] = FrameChecksum(request, n - 2);
    request[n - 1] = FRAME_TAIL;
    return n;
}

bool HasReplyHead(const std::uint8_t* reply) {
    return reply[0] == FRAME_REPLY_HEAD;
}

// A length above one byte's range can never match the length byte.
bool HasLengthByte(const std::uint8_t* reply, std::int64_t length) {
    return length <= kMaxFrameLength && reply[kLengthByte] == length;
}

bool HasTail(const std::uint8_t* reply, std::int64_t length) {
    return reply[length - 1] == FRAME_TAIL;
}

bool HasChecksum(const std::uint8_t* reply, std::int64_t length) {
    return FrameChecksum(reply, static_cast<int>(length - 2)) == reply[length - 2];
}

bool IsValidReply(const std::uint8_t* reply, std::int64_t length) {
    // Tail and checksum are looked at only once the length is known to fit
    // the buffer, which holds at most one frame.
    return length >= kMinFrameLength && HasReplyHead(reply) && HasLengthByte(reply, length) &&
           HasTail(reply, length) && HasChecksum(reply, length);
}

}  // namespace protocol
