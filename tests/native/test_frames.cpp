/*
 * Builds the byte frames that tests compare and send: ValidReply() fills a body and has Framed()
 * close it, while Head() and Tail() copy parts of a frame.
 */
#include "test_frames.h"

#include "frame.h"

namespace protocol_test {

// The simulator's frame code is the independent reference for the checksum.
Bytes Framed(Bytes body) {
    body.push_back(torviq_sim::Checksum(body.data(), body.size()));
    body.push_back(torviq_sim::kTail);
    return body;
}

Bytes ValidReply(int length, std::uint8_t firstFill) {
    // The length byte counts the checksum and tail too, so a length of 6 adds no fill bytes.
    Bytes body = {0x5A, 0x00, static_cast<std::uint8_t>(length), 0x00};
    for (int i = 4; i < length - 2; ++i)
        body.push_back(static_cast<std::uint8_t>(firstFill + i - 4));
    return Framed(body);
}

Bytes Head(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + count);
}

Bytes Tail(const Bytes& bytes, std::size_t offset) {
    return Bytes(bytes.begin() + offset, bytes.end());
}

}  // namespace protocol_test
