// The fixture of the module protocol tests: a device initialised on a
// scripted line (scripted_link.h), which no platform serves, a module that
// answers in pieces at chosen virtual times after the whole request is on
// the line, and what the device asked of the line since a mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform_test.h"
#include "scripted_link.h"
#include "test_frames.h"
#include "torviq_dll.h"

namespace protocol_test {

// A device on COM3, initialised with the reply time-out that a test asks
// for. Everything a test inspects is counted from a mark that Open() sets
// once the port is open, and that a test may move with Mark(). The fake
// platform serves only the export layer's locks: the fixture checks that
// nothing else reached it.
class ProtocolTest : public FakePlatformTest {
protected:
    static constexpr int kPort = 3;

    void SetUp() override;
    void TearDown() override;

    void Open(int replyTimeoutMs = 1000);
    void Mark();

    // Bytes sent on the line, the operations asked of it and virtual time
    // since the mark. Sending takes no time, so the mark is also the moment
    // the request began to go out.
    Bytes Sent() const;
    std::vector<scripted::Op> OpsSinceMark() const;
    std::vector<std::string> OpNamesSinceMark() const;
    std::int64_t MicrosSinceMark() const;
    // Virtual time since the bytes sent after the mark have left the line,
    // LineMicros(Sent().size()) after the mark.
    std::int64_t MicrosSinceRequestLeft() const;
    // What the line holds in its receive queue, and what it will once every
    // scheduled byte has arrived.
    Bytes Queued() const;
    Bytes QueuedInTheEnd() const;
    // The module's answer: once requestLength more bytes than at the mark
    // are sent, each piece is scheduled at its time after they have left
    // the line.
    void Answer(int requestLength, const std::vector<Piece>& pieces);
    // The whole reply at once, as soon as the request is on the line.
    void AnswerRequest(int requestLength, const Bytes& reply);

    // Expects the operations since the mark to hold exactly one SendBytes,
    // of the whole `request`, before any read of the line.
    void ExpectOneRequestSent(const Bytes& request) const;

    scripted::Line* line = nullptr;
    TORVIQ_HANDLE device = nullptr;

private:
    std::size_t opMark = 0;
    std::size_t writtenMark = 0;
    std::int64_t clockMark = 0;
};

}  // namespace protocol_test
