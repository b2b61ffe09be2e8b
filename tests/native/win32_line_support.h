// Shared pieces of the module protocol tests: a device initialised on a fake
// port, frames completed with their checksum and tail, a module that answers
// in pieces at chosen virtual times after the whole request is on the line,
// and the caller's variables of every module operation, filled with a
// canary so that any write shows.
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
#include "torviq_dll.h"

namespace protocol_test {

using module_calls::CallerVariables;
using module_calls::ModuleCall;
using module_calls::ModuleCalls;
using module_calls::ModuleCallsExceptAnalogRead;

using Bytes = std::vector<BYTE>;

// The valid six-byte reply with every free byte 0.
inline const Bytes kSixByteReply = {0x5A, 0x00, 0x06, 0x00, 0x84, 0x24};

// `body` followed by its checksum (byte sum plus 0x24, modulo 256) and the
// tail 0x24.
Bytes Framed(Bytes body);
// A reply of `length` bytes (at least 6) that passes every check; the bytes
// between the length byte and the checksum count up from `firstFill`.
Bytes ValidReply(int length, BYTE firstFill = 0x11);
// The first `count` bytes of `bytes`; from `offset` on for the other.
Bytes Head(const Bytes& bytes, std::size_t count);
Bytes Tail(const Bytes& bytes, std::size_t offset);

// Test cases print as their `name` member in test output.
template <class Case, class = decltype(std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& os, const Case& testCase) {
    return os << testCase.name;
}
// The same for the cases that each test file keeps in its unnamed namespace.
namespace {
using protocol_test::operator<<;
}  // namespace

// Test names from a parameter's `name` member.
struct CaseName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return info.param.name;
    }
};

// Virtual microseconds.
constexpr std::int64_t Ms(double milliseconds) {
    return static_cast<std::int64_t>(milliseconds * 1000);
}

// The tests' line rate: at 10 bits a byte, a byte takes exactly 1 ms on the
// line, so that every deadline falls on a whole millisecond, as the link's
// waits do.
constexpr int kLineRate = 10000;
// Virtual microseconds that `bytes` bytes take on that line.
constexpr std::int64_t LineMicros(std::size_t bytes) {
    return static_cast<std::int64_t>(bytes) * 1000;
}

// Bytes of a reply joining the receive queue `atMicros` after the request
// has left the line.
struct Piece {
    std::int64_t atMicros;
    Bytes bytes;
};

// A device on COM3, initialised with the reply time-out that a test asks
// for. Everything a test inspects is counted from a mark that Open() sets
// once the port is open, and that a test may move with Mark().
class ProtocolTest : public FakePlatformTest {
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
    std::vector<std::string> CallNamesSinceMark() const;
    std::int64_t MicrosSinceMark() const;
    // Virtual time since the bytes sent after the mark have left the line,
    // LineMicros(Sent().size()) after the mark.
    std::int64_t MicrosSinceRequestLeft() const;
    // What the fake holds in the receive queue, and what it will once every
    // scheduled byte has arrived.
    Bytes Queued() const;
    Bytes QueuedInTheEnd() const;
    // The module's answer: once requestLength more bytes than at the mark
    // are written, each piece is scheduled at its time after they have left
    // the line.
    void Answer(int requestLength, const std::vector<Piece>& pieces);
    // The whole reply at once, as soon as the request is on the line.
    void AnswerRequest(int requestLength, const Bytes& reply);

    // Expects the calls since the mark to hold exactly one WriteFile, of the
    // whole `request`, before any read, wait or poll of the receive queue.
    void ExpectOneRequestWrite(const Bytes& request) const;

    fake::Port* port = nullptr;
    TORVIQ_HANDLE device = nullptr;

private:
    std::size_t callMark = 0;
    std::size_t writtenMark = 0;
    std::int64_t clockMark = 0;
};

}  // namespace protocol_test
