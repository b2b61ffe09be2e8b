#include "module_line.h"

#include <algorithm>
#include <random>

namespace torviq_sim {
namespace {

constexpr size_t kCutOffAfter = 3;
constexpr size_t kSlowPieceSize = 2;
const Bytes kNoiseBytes = {0x00, 0xFF, 0x55};

// Rebuilds the reply with one more payload byte, length byte and checksum
// matching the longer frame.
Bytes WithExtraByte(const Bytes& reply) {
    Bytes payload(reply.begin() + kPayloadStart, reply.end() - 2);
    payload.push_back(0x00);
    return MakeReply(reply[kAddressByte], reply[kCommandByte], payload);
}

}  // namespace

const char* BehaviourName(Behaviour behaviour) {
    switch (behaviour) {
        case Behaviour::kNotSimulated:
            return "not simulated";
        case Behaviour::kHealthy:
            return "healthy";
        case Behaviour::kSilent:
            return "silent";
        case Behaviour::kCutOff:
            return "reply cut off";
        case Behaviour::kWrongChecksum:
            return "wrong checksum";
        case Behaviour::kWrongLength:
            return "wrong length byte";
        case Behaviour::kExtraByte:
            return "one byte too many";
        case Behaviour::kLate:
            return "late reply";
        case Behaviour::kNoise:
            return "noise before reply";
        case Behaviour::kSlow:
            return "slow reply";
        case Behaviour::kHangUp:
            return "line hangs up mid-reply";
        case Behaviour::kFlood:
            return "flood of random bytes";
    }
    return "?";
}

Behaviour BehaviourOf(uint8_t address) {
    if (address >= kFirstHealthyModule && address <= kLastHealthyModule) {
        return Behaviour::kHealthy;
    }
    switch (address) {
        case kSilentModule:
            return Behaviour::kSilent;
        case kCutOffModule:
            return Behaviour::kCutOff;
        case kWrongChecksumModule:
            return Behaviour::kWrongChecksum;
        case kWrongLengthModule:
            return Behaviour::kWrongLength;
        case kExtraByteModule:
            return Behaviour::kExtraByte;
        case kLateModule:
            return Behaviour::kLate;
        case kNoiseModule:
            return Behaviour::kNoise;
        case kSlowModule:
            return Behaviour::kSlow;
        case kHangUpModule:
            return Behaviour::kHangUp;
        case kFloodModule:
            return Behaviour::kFlood;
        default:
            return Behaviour::kNotSimulated;
    }
}

Bytes FloodBytes(size_t count) {
    // A fixed seed: a run that fails can be repeated byte for byte.
    std::mt19937 generator(0x7031u);
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator() >> 24);
    return bytes;
}

std::vector<Piece> Deliver(Behaviour behaviour, const Bytes& reply, const LineTiming& timing) {
    Bytes bytes = reply;
    switch (behaviour) {
        case Behaviour::kNotSimulated:
        case Behaviour::kSilent:
            return {};
        case Behaviour::kHealthy:
            return {{0, bytes}};
        case Behaviour::kCutOff:
        case Behaviour::kHangUp:
            bytes.resize(std::min(bytes.size(), kCutOffAfter));
            return {{0, bytes}};
        case Behaviour::kWrongChecksum:
            bytes[bytes.size() - 2] = static_cast<uint8_t>(bytes[bytes.size() - 2] + 1);
            return {{0, bytes}};
        case Behaviour::kWrongLength:
            bytes[kLengthByte] = static_cast<uint8_t>(bytes[kLengthByte] + 1);
            bytes[bytes.size() - 2] = Checksum(bytes.data(), bytes.size() - 2);
            return {{0, bytes}};
        case Behaviour::kExtraByte:
            return {{0, WithExtraByte(reply)}};
        case Behaviour::kLate:
            return {{timing.lateReplyMs, bytes}};
        case Behaviour::kFlood:
            return {{0, FloodBytes(timing.floodBytes)}};
        case Behaviour::kNoise:
            bytes.insert(bytes.begin(), kNoiseBytes.begin(), kNoiseBytes.end());
            return {{0, bytes}};
        case Behaviour::kSlow: {
            std::vector<Piece> pieces;
            for (size_t start = 0; start < bytes.size(); start += kSlowPieceSize) {
                const size_t end = std::min(bytes.size(), start + kSlowPieceSize);
                pieces.push_back({start == 0 ? 0 : timing.slowPieceGapMs,
                                  Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(end))});
            }
            return pieces;
        }
    }
    return {};
}

ModuleModel& ModuleLine::Module(uint8_t address) {
    return modules_.try_emplace(address, address).first->second;
}

Response ModuleLine::Handle(const Bytes& request) {
    const uint8_t address = request[kAddressByte];
    Response response{BehaviourOf(address), false, "", {}};
    if (response.behaviour == Behaviour::kNotSimulated) return response;

    Bytes reply;
    response.accepted = Module(address).Answer(request, reply, response.reason);
    if (response.accepted) {
        response.pieces = Deliver(response.behaviour, reply, timing_);
        response.hangUp = response.behaviour == Behaviour::kHangUp;
    }
    return response;
}

}  // namespace torviq_sim
