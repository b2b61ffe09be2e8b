// Analog inputs read as a channel range; analog outputs set and read back.
#include "device/device.h"

using namespace protocol;

static_assert(AnalogReplyLength(TORVIQ_MAX_ANALOG_CHANNELS) <= kMaxFrameLength &&
                  AnalogReplyLength(TORVIQ_MAX_ANALOG_CHANNELS + 1) > kMaxFrameLength,
              "the header's channel limit is what one reply frame holds");

int CDevice::ReadAD(int address, int* values, int /*reserved*/, int firstChannel, int lastChannel) {
    if (values == nullptr || firstChannel > lastChannel) return RefuseArgument();
    // 64-bit: any pair of int arguments gives a positive count without overflow.
    const std::int64_t count = static_cast<std::int64_t>(lastChannel) - firstChannel + 1;
    const std::int64_t replyLength = AnalogReplyLength(count);

    const std::uint8_t payload[] = {LowByte(firstChannel), LowByte(lastChannel)};
    ReplyFrame reply;
    const int result = Exchange(CMD_READ_AD, address, payload, reply, replyLength);
    if (result != RESULT_OK) return result;
    // A valid reply is at most one frame long, so count is at most
    // TORVIQ_MAX_ANALOG_CHANNELS here.
    for (std::int64_t k = 0; k < count; ++k) {
        values[k] = DecodeWord(reply.bytes + kAnalogDataStart + 2 * k);
    }
    return result;
}

int CDevice::WriteDA(int address, int value, int channel) {
    std::uint8_t payload[3] = {LowByte(channel)};
    EncodeWord(value, payload + 1);
    ReplyFrame reply;
    return Exchange(CMD_SET_DA, address, payload, reply, CMD_SET_DA.replyLength);
}

int CDevice::GetDA(int address, int* value, int channel) {
    if (value == nullptr) return RefuseArgument();
    const std::uint8_t payload[] = {LowByte(channel)};
    ReplyFrame reply;
    const int result = Exchange(CMD_GET_DA, address, payload, reply, CMD_GET_DA.replyLength);
    if (result == RESULT_OK) *value = DecodeWord(reply.bytes + kPayloadStart);
    return result;
}
