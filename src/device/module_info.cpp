// Identification and settings record: three words read, three bytes set.
#include "device/device.h"

using namespace protocol;

// On a failed exchange info stays untouched. The 15-byte reply is 6 bytes of framing around 9 of
// payload: three words, low byte first (34 12 gives 0x1234), then three single bytes.
int CDevice::GetInfo(int address, DeviceInfo* info) {
    if (info == nullptr) return RefuseArgument();
    ReplyFrame reply;
    const int result = Exchange(CMD_GET_INFO, address, nullptr, reply, CMD_GET_INFO.replyLength);
    if (result != RESULT_OK) return result;
    const std::uint8_t* payload = reply.bytes + kPayloadStart;
    info->wordA = DecodeWord(payload + 0);
    info->wordB = DecodeWord(payload + 2);
    info->wordC = DecodeWord(payload + 4);  // spare is left as the caller set it
    info->byteA = payload[6];
    info->byteB = payload[7];
    info->byteC = payload[8];
    return result;
}

int CDevice::SetInfo(int address, const DeviceInfo* info) {
    if (info == nullptr) return RefuseArgument();
    // Has to hold exactly CMD_SET_INFO's payloadLength of 3 bytes, since BuildRequest copies that
    // many from it.
    const std::uint8_t payload[] = {LowByte(info->byteA), LowByte(info->byteB),
                                    LowByte(info->byteC)};
    ReplyFrame reply;
    return Exchange(CMD_SET_INFO, address, payload, reply, CMD_SET_INFO.replyLength);
}
