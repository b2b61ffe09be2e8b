// Module frames as the simulated modules see them: framing bytes, the
// checksum and the command codes they answer. Written apart from the
// library's own protocol code on purpose: the simulator is the far end the
// library is tested against, so it must not share the library's mistakes.
#ifndef TORVIQ_SIM_FRAME_H
#define TORVIQ_SIM_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torviq_sim {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kRequestHead = 0xA5;
constexpr uint8_t kReplyHead = 0x5A;
constexpr uint8_t kTail = 0x24;
constexpr uint8_t kChecksumBias = 0x24;

// Head, address, length, command, checksum, tail.
constexpr size_t kMinFrameLength = 6;
constexpr size_t kAddressByte = 1;
constexpr size_t kLengthByte = 2;
constexpr size_t kCommandByte = 3;
constexpr size_t kPayloadStart = 4;

enum Command : uint8_t {
    kGetInfo = 0x00,
    kSetInfo = 0x01,
    kGetDO = 0x10,
    kSetDO = 0x11,
    kGetDI = 0x21,
    kGetDA = 0x30,
    kSetDA = 0x31,
    kReadAD = 0x60,
};

// Sum of the bytes plus the bias, modulo 256.
uint8_t Checksum(const uint8_t* bytes, size_t count);

// A complete reply frame: head, address, length, command, payload, checksum,
// tail. The length byte holds the low 8 bits of the frame's length.
Bytes MakeReply(uint8_t address, uint8_t command, const Bytes& payload);

// "A5 01 06 00 D0 24".
std::string ToHex(const uint8_t* bytes, size_t count);
inline std::string ToHex(const Bytes& bytes) {
    return ToHex(bytes.data(), bytes.size());
}

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_FRAME_H
