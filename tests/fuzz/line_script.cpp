/*
 * Turns fuzzer input into a LineScript and a script back into bytes. Decode pulls the fields
 * through one Reader, whose position moves with the reads, so the order of its statements is the
 * format; Encode must push the same fields in the same order and widths. Decode folds time-outs
 * and enum codes into range, while Encode relies on a script already in range.
 */
#include "line_script.h"

namespace fuzz {

namespace {

// Both ends count: 300 + 50 + 1 = 351, so remainders 0 to 350 reach every time-out.
constexpr int kTimeoutSpan = kMaxTimeoutMs - kMinTimeoutMs + 1;
// Bit 5 of the first byte; bit 4 is left unused, so that inputs written
// when the two bits told four ways a write completes still hold up those
// writes that were held up then (values 2 and 3).
constexpr unsigned kHeldUpBit = 0x20u;

// Reads bytes front to back; past the end every byte is 0.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool AtEnd() const { return position >= size; }
    std::uint8_t Byte() { return position < size ? data[position++] : 0; }
    // Little-endian, low byte first.
    std::uint32_t Word(int bytes) {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 8 * bytes; shift += 8) value |= std::uint32_t{Byte()} << shift;
        return value;
    }
    // Stops at the end of the input instead of padding with zeros, so a length byte of 200 with 3
    // bytes left gives 3 bytes.
    std::vector<std::uint8_t> Bytes(std::size_t count) {
        std::vector<std::uint8_t> bytes;
        while (count-- > 0 && !AtEnd()) bytes.push_back(Byte());
        return bytes;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

void PutWord32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back((value >> shift) & 0xFFu);
}

// Two's complement both ways, without relying on out-of-range conversions.
int ToInt(std::uint32_t bits) {
    // 0xFFFFFFFE has ~bits = 1 and gives -1 - 1 = -2; subtracting 1 last lets 0x80000000 reach
    // INT_MIN without overflow.
    return bits < 0x80000000u ? static_cast<int>(bits)
                              : -static_cast<int>(~bits) - 1;  // ~bits <= INT_MAX
}
std::uint32_t ToBits(int value) {
    return static_cast<std::uint32_t>(value);
}

}  // namespace

const char* FunctionName(FailingFunction function) {
    // Indexed by FailingFunction.
    static const char* const kNames[] = {"",          "ClearCommError",  "ReadFile",
                                         "WriteFile", "SetCommTimeouts", "PurgeComm"};
    // There is no bounds check, so a new enumerator needs its name at the same position.
    return kNames[static_cast<int>(function)];
}

LineScript Decode(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    LineScript script;
    const std::uint8_t mode = in.Byte();
    script.operation = static_cast<Operation>(mode & 7u);
    script.nullPointer = (mode & 8u) != 0;
    script.writeEnd = (mode & kHeldUpBit) != 0 ? fake::WriteEnd::HeldUp : fake::WriteEnd::Whole;
    script.address = ToInt(in.Word(4));
    script.first = ToInt(in.Word(4));
    script.last = ToInt(in.Word(4));
    const std::uint32_t timeoutBits = in.Word(2);
    script.timeoutMs = kMinTimeoutMs + static_cast<int>(timeoutBits % kTimeoutSpan);
    const std::uint32_t readBits = in.Word(2);
    for (std::size_t i = 0; i < script.readEnds.size(); ++i) {
        const unsigned end = (readBits >> (2 * i)) & 3u;
        script.readEnds[i] = end < static_cast<unsigned>(fake::kReadEndCount)
                                 ? static_cast<fake::ReadEnd>(end)
                                 : fake::ReadEnd::AsTimeoutsSay;
    }
    const std::uint8_t failure = in.Byte();
    // 0x13 splits into function 3, WriteFile, and occurrence 2; codes 6 and 7 name no function and
    // become None.
    const unsigned function = failure & 7u;
    script.failing = function <= static_cast<unsigned>(FailingFunction::PurgeComm)
                         ? static_cast<FailingFunction>(function)
                         : FailingFunction::None;
    script.failingOccurrence = failure >> 3;
    for (std::uint8_t& byte : script.callerData) byte = in.Byte();
    script.queuedBefore = in.Bytes(in.Byte());
    // Each pass takes at least the time byte, so the loop ends; 05 02 AA BB becomes AA BB at 10
    // ms, and a lone last byte a chunk without bytes.
    while (!in.AtEnd()) {
        Chunk chunk;
        chunk.atMs = in.Byte() * kMsPerArrivalUnit;
        chunk.bytes = in.Bytes(in.Byte());
        script.chunks.push_back(std::move(chunk));
    }
    return script;
}

std::vector<std::uint8_t> Encode(const LineScript& script) {
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>(
        static_cast<unsigned>(script.operation) | (script.nullPointer ? 8u : 0u) |
        (script.writeEnd == fake::WriteEnd::HeldUp ? kHeldUpBit : 0u)));
    PutWord32(out, ToBits(script.address));
    PutWord32(out, ToBits(script.first));
    PutWord32(out, ToBits(script.last));
    // Wraps below kMinTimeoutMs, so the script must stay within -50 to 300; 250 ms is stored as
    // 300, bytes 2C 01.
    const unsigned timeoutBits = static_cast<unsigned>(script.timeoutMs - kMinTimeoutMs);
    out.push_back(timeoutBits & 0xFFu);
    out.push_back(timeoutBits >> 8);
    unsigned readBits = 0;
    for (std::size_t i = 0; i < script.readEnds.size(); ++i) {
        readBits |= static_cast<unsigned>(script.readEnds[i]) << (2 * i);
    }
    out.push_back(readBits & 0xFFu);
    out.push_back(readBits >> 8);
    // Five bits hold the occurrence, so 31 is the highest that survives the cast.
    out.push_back(
        static_cast<std::uint8_t>(static_cast<unsigned>(script.failing) |
                                  (static_cast<unsigned>(script.failingOccurrence) << 3)));
    out.insert(out.end(), script.callerData.begin(), script.callerData.end());
    out.push_back(static_cast<std::uint8_t>(script.queuedBefore.size()));
    out.insert(out.end(), script.queuedBefore.begin(), script.queuedBefore.end());
    for (const Chunk& chunk : script.chunks) {
        // Division drops an odd millisecond: 7 is stored as 3 and decodes as 6. Time and length
        // get one byte each, so 510 ms and 255 bytes are the limits.
        out.push_back(static_cast<std::uint8_t>(chunk.atMs / kMsPerArrivalUnit));
        out.push_back(static_cast<std::uint8_t>(chunk.bytes.size()));
        out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    return out;
}

}  // namespace fuzz
