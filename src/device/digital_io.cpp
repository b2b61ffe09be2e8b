// 16 digital outputs and 16 digital inputs, one byte per line toward the
// caller and one bit per line on the wire.
#include "device/device.h"

using namespace protocol;

namespace {

constexpr int kLineCount = 16;

// Entries are weighted by their bit and summed modulo 256, so an entry other
// than 0 or 1 carries into the higher lines just as the modules expect.
std::uint8_t PackLines(const std::uint8_t* entries) {
    unsigned sum = 0;
    for (int bit = 0; bit < 8; ++bit) sum += static_cast<unsigned>(entries[bit]) << bit;
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

void UnpackLines(std::uint8_t stateByte, std::uint8_t* entries) {
    for (int bit = 0; bit < 8; ++bit) entries[bit] = (stateByte >> bit) & 1u;
}

}  // namespace

int CDevice::SetDO(int address, const std::uint8_t* states) {
    if (states == nullptr) return RefuseArgument();
    const std::uint8_t payload[] = {PackLines(states), PackLines(states + 8)};
    ReplyFrame reply;
    return Exchange(CMD_SET_DO, address, payload, reply, CMD_SET_DO.replyLength);
}

int CDevice::GetDO(int address, std::uint8_t* states) {
    return ReadLines(CMD_GET_DO, address, states);
}

int CDevice::GetDI(int address, std::uint8_t* states) {
    return ReadLines(CMD_GET_DI, address, states);
}

int CDevice::ReadLines(const Command& command, int address, std::uint8_t* states) {
    if (states == nullptr) return RefuseArgument();
    ReplyFrame reply;
    const int result = Exchange(command, address, nullptr, reply, command.replyLength);
    if (result != RESULT_OK) return result;
    UnpackLines(reply.bytes[kPayloadStart], states);
    UnpackLines(reply.bytes[kPayloadStart + 1], states + kLineCount / 2);
    return result;
}
