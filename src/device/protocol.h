// Wire format of module frames: framing bytes, limits and the command table.
#pragma once

#include <cstdint>

namespace protocol {

constexpr std::uint8_t FRAME_REQUEST_HEAD = 0xA5;
constexpr std::uint8_t FRAME_REPLY_HEAD = 0x5A;
constexpr std::uint8_t FRAME_TAIL = 0x24;
constexpr std::uint8_t CHECKSUM_BIAS = 0x24;

// Head, address, length, command, checksum, tail.
constexpr int kMinFrameLength = 6;
// The length byte caps every frame.
constexpr int kMaxFrameLength = 255;
// The longest request (CMD_SET_INFO, CMD_SET_DA).
constexpr int kMaxRequestLength = 9;

// Byte positions shared by every frame.
constexpr int kAddressByte = 1;
constexpr int kLengthByte = 2;
constexpr int kCommandByte = 3;
constexpr int kPayloadStart = 4;

struct Command {
    std::uint8_t code;
    int payloadLength;  // request bytes between the command code and the checksum
    int replyLength;    // 0 where the reply length is computed per call
    const char* name;   // the export that sends it, for the trace
};

constexpr int RequestLength(const Command& command) {
    return kMinFrameLength + command.payloadLength;
}

constexpr Command CMD_GET_INFO{0x00, 0, 15, "GetDeviceInfo"};
constexpr Command CMD_SET_INFO{0x01, 3, 6, "SetDeviceInfo"};
constexpr Command CMD_GET_DO{0x10, 0, 8, "GetDeviceDO"};
constexpr Command CMD_SET_DO{0x11, 2, 6, "SetDeviceDO"};
constexpr Command CMD_GET_DI{0x21, 0, 8, "GetDeviceDI"};
constexpr Command CMD_GET_DA{0x30, 1, 8, "GetDeviceDAVal"};
constexpr Command CMD_SET_DA{0x31, 3, 6, "WriteDeviceDA"};
constexpr Command CMD_READ_AD{0x60, 2, 0, "ReadDeviceAD"};

constexpr bool FitsRequestBuffer(const Command& command) {
    return command.payloadLength >= 0 && RequestLength(command) <= kMaxRequestLength;
}
static_assert(FitsRequestBuffer(CMD_GET_INFO) && FitsRequestBuffer(CMD_SET_INFO) &&
                  FitsRequestBuffer(CMD_GET_DO) && FitsRequestBuffer(CMD_SET_DO) &&
                  FitsRequestBuffer(CMD_GET_DI) && FitsRequestBuffer(CMD_GET_DA) &&
                  FitsRequestBuffer(CMD_SET_DA) && FitsRequestBuffer(CMD_READ_AD),
              "every request fits the request buffer");

// Analog read reply: 2 bytes per channel plus 7; the channel data begin at
// byte 5 (byte 4 is not examined).
constexpr int kAnalogReplyOverhead = 7;
constexpr int kAnalogDataStart = 5;
constexpr std::int64_t AnalogReplyLength(std::int64_t channelCount) {
    return 2 * channelCount + kAnalogReplyOverhead;
}

inline int DecodeWord(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8);
}

// Only the low 16 bits of value go on the wire.
inline void EncodeWord(int value, std::uint8_t* bytes) {
    const unsigned bits = static_cast<unsigned>(value);
    bytes[0] = static_cast<std::uint8_t>(bits & 0xFFu);
    bytes[1] = static_cast<std::uint8_t>((bits >> 8) & 0xFFu);
}

inline std::uint8_t LowByte(int value) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

}  // namespace protocol
