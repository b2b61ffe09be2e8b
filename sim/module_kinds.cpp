/*
 * Turns a finished reply into what a given kind of module puts on the line. One table ties
 * addresses and behaviours to log names, help text and a delivery function; the KindOf lookups
 * scan it, and the caller runs the row's function on the reply. The delivery functions share no
 * state and work on copies, so the reply passed in stays as it was. An empty list of pieces means
 * that nothing is sent.
 */
#include "module_kinds.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "module_addresses.h"

namespace torviq_sim {
namespace {

// The descriptions in the table spell out 3 bytes, pieces of 2 bytes and 00 FF 55, so they must
// change along with these constants.
constexpr size_t kCutOffAfter = 3;
constexpr size_t kSlowPieceSize = 2;
// None of these equals the reply head 0x5A, so a receiver that scans for the head passes over
// them.
constexpr uint8_t kNoiseBytes[] = {0x00, 0xFF, 0x55};

std::vector<Piece> NoReply(const Bytes&, const LineTiming&) {
    return {};
}

std::vector<Piece> WholeReply(const Bytes& reply, const LineTiming&) {
    return {{0, reply}};
}

std::vector<Piece> CutOffReply(const Bytes& reply, const LineTiming&) {
    Bytes bytes = reply;
    bytes.resize(std::min(bytes.size(), kCutOffAfter));
    return {{0, bytes}};
}

std::vector<Piece> WrongChecksum(const Bytes& reply, const LineTiming&) {
    Bytes bytes = reply;
    // The checksum stands second from the end, before the tail. 0xFF wraps to 0x00, so the result
    // differs from the right value in every case.
    bytes[bytes.size() - 2] = static_cast<uint8_t>(bytes[bytes.size() - 2] + 1);
    return {{0, bytes}};
}

// Only the length byte is wrong: the checksum matches the bytes sent.
std::vector<Piece> WrongLength(const Bytes& reply, const LineTiming&) {
    Bytes bytes = reply;
    bytes[kLengthByte] = static_cast<uint8_t>(bytes[kLengthByte] + 1);
    // Must follow the change of the length byte, which the sum covers: an 8-byte reply now claims
    // 9, and its checksum moves up by one with it.
    bytes[bytes.size() - 2] = Checksum(bytes.data(), bytes.size() - 2);
    return {{0, bytes}};
}

// The reply rebuilt with one more payload byte, its length byte and
// checksum fitting the longer frame.
std::vector<Piece> ExtraByte(const Bytes& reply, const LineTiming&) {
    // Takes off the four leading bytes and the checksum and tail, which MakeReply then adds
    // afresh. An 8-byte reply with 2 payload bytes becomes 9 bytes with 3.
    Bytes payload(reply.begin() + kPayloadStart, reply.end() - 2);
    payload.push_back(0x00);
    return {{0, MakeReply(reply[kAddressByte], reply[kCommandByte], payload)}};
}

std::vector<Piece> LateReply(const Bytes& reply, const LineTiming& timing) {
    return {{timing.lateReplyMs, reply}};
}

std::vector<Piece> NoiseFirst(const Bytes& reply, const LineTiming&) {
    Bytes bytes(std::begin(kNoiseBytes), std::end(kNoiseBytes));
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    return {{0, bytes}};
}

std::vector<Piece> SlowPieces(const Bytes& reply, const LineTiming& timing) {
    std::vector<Piece> pieces;
    for (size_t start = 0; start < reply.size(); start += kSlowPieceSize) {
        const size_t end = std::min(reply.size(), start + kSlowPieceSize);
        // With the default gap, a 9-byte reply gives pieces of 2, 2, 2, 2 and 1 bytes, with waits
        // of 0, 30, 30, 30 and 30 ms.
        pieces.push_back({start == 0 ? 0 : timing.slowPieceGapMs,
                          Bytes(reply.begin() + static_cast<std::ptrdiff_t>(start),
                                reply.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    return pieces;
}

std::vector<Piece> Flood(const Bytes&, const LineTiming& timing) {
    return {{0, FloodBytes(timing.floodBytes)}};
}

// Built on first use, so that nothing runs before main.
const std::vector<ModuleKind>& Kinds() {
    // The not-simulated row must stay last, because both lookups fall back on the last row. Its
    // range of -1 to -1 matches no uint8_t address.
    static const std::vector<ModuleKind> kKinds = {
        {kFirstHealthyModule, kLastHealthyModule, Behaviour::kHealthy, "healthy", "healthy",
         WholeReply},
        {kSilentModule, kSilentModule, Behaviour::kSilent, "silent",
         "silent: takes every request, never answers", NoReply},
        {kCutOffModule, kCutOffModule, Behaviour::kCutOff, "reply cut off",
         "cut off: sends only the first 3 bytes of its reply", CutOffReply},
        {kWrongChecksumModule, kWrongChecksumModule, Behaviour::kWrongChecksum, "wrong checksum",
         "wrong checksum: the checksum byte is one too high", WrongChecksum},
        {kWrongLengthModule, kWrongLengthModule, Behaviour::kWrongLength, "wrong length byte",
         "wrong length byte: byte 2 is one more than the frame's length (the checksum fits the "
         "bytes sent)",
         WrongLength},
        {kExtraByteModule, kExtraByteModule, Behaviour::kExtraByte, "one byte too many",
         "one byte too many: an extra payload byte 0x00, length byte and checksum fitting the "
         "longer frame",
         ExtraByte},
        {kLateModule, kLateModule, Behaviour::kLate, "late reply",
         "late: the reply goes out --late-ms after the request (default 1500)", LateReply},
        {kNoiseModule, kNoiseModule, Behaviour::kNoise, "noise before reply",
         "noise: the bytes 00 FF 55 go out just before the reply", NoiseFirst},
        {kSlowModule, kSlowModule, Behaviour::kSlow, "slow reply",
         "slow: the reply goes out in pieces of 2 bytes, --slow-gap-ms apart (default 30)",
         SlowPieces},
        // What goes out before the line goes down; the module line takes the
        // line down.
        {kHangUpModule, kHangUpModule, Behaviour::kHangUp, "line hangs up mid-reply",
         "hang-up: the first 3 bytes of its reply go out, then the line goes down: the pty is "
         "closed (the program on the other end keeps a dead handle) and its name removed; "
         "after --hangup-ms (default 1000) a new pty is published under the same name, which a "
         "program must open afresh",
         CutOffReply},
        {kFloodModule, kFloodModule, Behaviour::kFlood, "flood of random bytes",
         "flood: --flood-bytes pseudo-random bytes (default 1 MiB, the same every run) instead of "
         "its reply",
         Flood},
        {-1, -1, Behaviour::kNotSimulated, "not simulated", "not present: never answered", NoReply},
    };
    return kKinds;
}

}  // namespace

const std::vector<ModuleKind>& ModuleKinds() {
    return Kinds();
}

const ModuleKind& KindOf(uint8_t address) {
    for (const ModuleKind& kind : Kinds()) {
        if (address >= kind.firstAddress && address <= kind.lastAddress) return kind;
    }
    return Kinds().back();
}

const ModuleKind& KindOf(Behaviour behaviour) {
    for (const ModuleKind& kind : Kinds()) {
        // The first match wins, so each behaviour needs a row of its own, even where two rows
        // share a delivery function as cut-off and hang-up do.
        if (kind.behaviour == behaviour) return kind;
    }
    return Kinds().back();
}

std::string AddressText(const ModuleKind& kind) {
    if (kind.firstAddress < 0) return "any other";
    char text[16];
    if (kind.firstAddress == kind.lastAddress) {
        std::snprintf(text, sizeof text, "0x%02X", kind.firstAddress);
    } else {
        // The longest text, such as 0x01-0x1F, takes 9 characters and a terminator, which the
        // array holds.
        std::snprintf(text, sizeof text, "0x%02X-0x%02X", kind.firstAddress, kind.lastAddress);
    }
    return text;
}

Bytes FloodBytes(size_t count) {
    // A fixed seed: a run that fails can be repeated byte for byte.
    std::mt19937 generator(0x7031u);  // NOLINT(cert-msc32-c,cert-msc51-cpp): on purpose
    Bytes bytes(count);
    // One generator step per byte, keeping the top 8 of its 32 bits. The C++ standard fixes this
    // generator's sequence, so it is the same on every platform.
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator() >> 24);
    return bytes;
}

}  // namespace torviq_sim
