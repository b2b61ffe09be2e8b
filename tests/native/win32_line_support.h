// The device over the Win32 serial link on the fake platform: a device
// initialised on a fake port, a module that answers in pieces at chosen
// virtual times after the whole request is on the line. For the tests of
// what the device and that link do together: a line that dies, and the
// trace, whose openings and closings the link writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform_test.h"
#include "module_calls.h"
#include "test_frames.h"
#include "torviq_dll.h"

namespace protocol_test {

// A device on COM3, initialised with the reply time-out that a test asks
// for. Everything a test inspects is counted from a mark that Open() sets
// once the port is open, and that a test may move with Mark().
class Win32LineTest : public FakePlatformTest {
protected:
    static constexpr int kPort = 3;

    void SetUp() override;
    void TearDown() override;

    void Open(int replyTimeoutMs = 1000);
    void Mark();

    // Bytes written to the line, platform calls and virtual time since the
    // mark. The fake's writes take no time, so the mark is also the moment
    // the request began to go out.
    Bytes Sent() const;
    std::vector<fake::Call> CallsSinceMark() const;
    std::int64_t MicrosSinceMark() const;
    // Virtual time since the bytes sent after the mark have left the line,
    // LineMicros(Sent().size()) after the mark.
    std::int64_t MicrosSinceRequestLeft() const;
    // The module's answer: once requestLength more bytes than at the mark
    // are written, each piece is scheduled at its time after they have left
    // the line.
    void Answer(int requestLength, const std::vector<Piece>& pieces);
    // The whole reply at once, as soon as the request is on the line.
    void AnswerRequest(int requestLength, const Bytes& reply);

    fake::Port* port = nullptr;
    TORVIQ_HANDLE device = nullptr;

private:
    std::size_t callMark = 0;
    std::size_t writtenMark = 0;
    std::int64_t clockMark = 0;
};

}  // namespace protocol_test
