// Building request frames and checking reply frames: plain functions over
// byte arrays, with no device or port behind them.
#pragma once

#include <cstdint>

#include "device/protocol.h"

namespace protocol {

// Sum of count bytes plus the bias, modulo 256; 0x24 for count <= 0.
std::uint8_t FrameChecksum(const std::uint8_t* bytes, int count);

// Writes the request for `command` to module `address` (its low 8 bits) into
// request, which has room for kMaxRequestLength bytes; payload holds the
// command's payloadLength bytes (may be null when it has none). Returns the
// request's length.
int BuildRequest(const Command& command, int address, const std::uint8_t* payload,
                 std::uint8_t* request);

// The four checks of a collected reply of `length` bytes, which reply holds.
bool HasReplyHead(const std::uint8_t* reply);
bool HasLengthByte(const std::uint8_t* reply, std::int64_t length);
bool HasTail(const std::uint8_t* reply, std::int64_t length);
bool HasChecksum(const std::uint8_t* reply, std::int64_t length);
// All four, in that order. Bytes 1 and 3 are never examined: modules need
// not echo the address or the command.
bool IsValidReply(const std::uint8_t* reply, std::int64_t length);

}  // namespace protocol
