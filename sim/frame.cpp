#include "frame.h"

#include <cstdio>

namespace torviq_sim {

uint8_t Checksum(const uint8_t* bytes, size_t count) {
    uint8_t sum = kChecksumBias;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

Bytes MakeReply(uint8_t address, uint8_t command, const Bytes& payload) {
    const size_t length = payload.size() + kMinFrameLength;
    // Room for the whole frame first: growing it while payload goes in makes
    // the cross compiler (GCC 12, -O2) warn of a bound it cannot see.
    Bytes frame;
    frame.reserve(length);
    frame.assign({kReplyHead, address, static_cast<uint8_t>(length & 0xFF), command});
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(Checksum(frame.data(), frame.size()));
    frame.push_back(kTail);
    return frame;
}

std::string ToHex(const uint8_t* bytes, size_t count) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        if (i > 0) text += ' ';
        text += digits;
    }
    return text;
}

}  // namespace torviq_sim
