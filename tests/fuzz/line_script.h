// A module call and what the line does during it, decoded from the bytes a
// fuzzer hands over. Every byte string decodes to a script (missing bytes
// read as 0), so the fuzzer can mutate freely; Encode is the inverse, used
// to write seed inputs.
//
// Layout of the encoded bytes:
//   [0]       bits 0-2 operation, bit 3 null caller pointer, bit 5 every
//             write held up (fake::WriteEnd::HeldUp), bit 4 unused
//   [1..4]    module address, int32 little-endian
//   [5..8]    first channel (ReadAD) or channel (WriteDA, GetDA)
//   [9..12]   last channel (ReadAD) or value (WriteDA)
//   [13..14]  reply time-out: uint16 v gives -50 + v % 351 ms
//   [15..16]  how the first 8 reads end, 2 bits each, low bits first: a
//             fake::ReadEnd, 3 reading as AsTimeoutsSay
//   [17]      bits 0-2 platform function made to fail, bits 3-7 which
//             call of it (0: every call)
//   [18..33]  caller data: SetDO's 16 line states; SetInfo's byteA, byteB
//             and byteC as int32 from its first 12 bytes
//   [34]      n, then n bytes already queued when the call starts
//   then, to the end: chunks of [t] [length] [length bytes], each queued
//             2 t ms (0 to 510 ms) of virtual time after the call starts
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake_platform.h"

namespace fuzz {

enum class Operation : std::uint8_t {
    ReadAD,
    WriteDA,
    GetDA,
    GetInfo,
    SetInfo,
    SetDO,
    GetDO,
    GetDI,
};
constexpr int kOperationCount = 8;

// Platform functions that a script may make fail.
enum class FailingFunction : std::uint8_t {
    None,
    ClearCommError,
    ReadFile,
    WriteFile,
    SetCommTimeouts,
    PurgeComm,
};
const char* FunctionName(FailingFunction function);

struct Chunk {
    int atMs = 0;  // even, 0 to 510
    std::vector<std::uint8_t> bytes;
};

struct LineScript {
    Operation operation = Operation::GetInfo;
    bool nullPointer = false;
    int address = 0;
    int first = 0;  // ReadAD first channel; WriteDA and GetDA channel
    int last = 0;   // ReadAD last channel; WriteDA value
    int timeoutMs = 0;
    fake::WriteEnd writeEnd = fake::WriteEnd::Whole;
    std::array<fake::ReadEnd, 8> readEnds{};  // later reads: AsTimeoutsSay
    FailingFunction failing = FailingFunction::None;
    int failingOccurrence = fake::kEveryCall;
    std::array<std::uint8_t, 16> callerData{};
    std::vector<std::uint8_t> queuedBefore;
    std::vector<Chunk> chunks;
};

// Time-outs up to 300 ms: 31 steps of 10 ms, and arrivals reach past them.
constexpr int kMinTimeoutMs = -50;
constexpr int kMaxTimeoutMs = 300;
constexpr int kMsPerArrivalUnit = 2;

LineScript Decode(const std::uint8_t* data, std::size_t size);
std::vector<std::uint8_t> Encode(const LineScript& script);

}  // namespace fuzz
