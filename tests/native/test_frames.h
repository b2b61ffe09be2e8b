// Frames and times that the tests of the device share: frames completed
// with their checksum and tail, valid replies, the pieces a module answers
// in, virtual times, and the names of parameterised cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "module_calls.h"

namespace protocol_test {

using module_calls::CallerVariables;
using module_calls::ModuleCall;
using module_calls::ModuleCalls;
using module_calls::ModuleCallsExceptAnalogRead;

using Bytes = std::vector<std::uint8_t>;

// The valid six-byte reply with every free byte 0.
inline const Bytes kSixByteReply = {0x5A, 0x00, 0x06, 0x00, 0x84, 0x24};

// `body` followed by its checksum (byte sum plus 0x24, modulo 256) and the
// tail 0x24.
Bytes Framed(Bytes body);
// A reply of `length` bytes (at least 6) that passes every check; the bytes
// between the length byte and the checksum count up from `firstFill`.
Bytes ValidReply(int length, std::uint8_t firstFill = 0x11);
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

}  // namespace protocol_test
