// Shared pieces of the module protocol tests: a device initialised on a fake
// port, frames completed with their checksum and tail, a module that answers
// once the whole request is on the line, and the caller's variables of every
// module operation, filled with a canary so that any write shows.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/device.h"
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

// A device on COM3, initialised with the reply time-out that a test asks
// for. Everything a test inspects is counted from a mark that Open() sets
// once the port is open, and that a test may move with Mark().
class ProtocolTest : public FakePlatformTest {
protected:
    static constexpr int kPort = 3;

    void SetUp() override;
    void TearDown() override;

    void Open(int replyTimeoutMs = 1000);
    CDevice& Device() const { return *reinterpret_cast<CDevice*>(device); }
    void Mark();

    // Bytes written to the line, platform calls and pauses since the mark.
    Bytes Sent() const;
    std::vector<fake::Call> CallsSinceMark() const;
    std::vector<std::string> CallNamesSinceMark() const;
    int PausesSinceMark() const;
    // What the fake still holds in the receive queue.
    Bytes Queued() const;
    // Queues bytes when the pause counter, counted from the mark, reaches
    // afterPause (0: now).
    void Arrive(int afterPause, const Bytes& bytes);
    // The module's answer: `reply` is queued as soon as requestLength more
    // bytes than at the mark are on the line.
    void AnswerRequest(int requestLength, const Bytes& reply);

    // Expects the calls since the mark to hold exactly one run of WriteFile
    // calls, one byte each, that writes `request`, before any pause.
    void ExpectOneRequestWrite(const Bytes& request) const;

    fake::Port* port = nullptr;
    TORVIQ_HANDLE device = nullptr;

private:
    std::size_t callMark = 0;
    std::size_t writtenMark = 0;
    int pauseMark = 0;
};

}  // namespace protocol_test
