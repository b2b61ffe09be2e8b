/*
 * Answers one request at a time from the module's stored values and from fixed formulas. Answer
 * checks the command and the length first, then the switch reads or writes state and fills the
 * payload, and MakeReply frames it at the end. Set commands leave the payload empty, so their
 * reply is a bare 6-byte frame. Words travel low byte first in both directions.
 */
#include "module_model.h"

namespace torviq_sim {
namespace {

// Request length of each command the modules take.
struct CommandShape {
    uint8_t code;
    // Counts the whole frame, the 6 framing bytes plus the payload: kSetInfo carries 3 settings,
    // hence 9.
    size_t requestLength;
};
constexpr CommandShape kCommands[] = {
    {kGetInfo, 6}, {kSetInfo, 9}, {kGetDO, 6}, {kSetDO, 8},
    {kGetDI, 6},   {kGetDA, 7},   {kSetDA, 9}, {kReadAD, 8},
};

void AppendWord(Bytes& bytes, uint16_t word) {
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
}

uint16_t WordAt(const Bytes& bytes, size_t position) {
    return static_cast<uint16_t>(bytes[position] | (bytes[position + 1] << 8));
}

}  // namespace

InfoRecord InitialInfo(uint8_t address) {
    return {static_cast<uint16_t>(1000 + address),
            static_cast<uint16_t>(2000 + address),
            static_cast<uint16_t>(0xFF00 + address),
            address,
            0x80,
            0xFF};
}

uint16_t DigitalInputs(uint8_t address) {
    // Address 0x01 gives 0x01 in the high byte and 0x01 ^ 0xA5 = 0xA4 in the low one: 0x01A4.
    return static_cast<uint16_t>((address << 8) | (address ^ 0xA5));
}

uint16_t AnalogInput(uint8_t address, uint8_t channel) {
    // Address 31, channel 255: 31000 + 65535 = 96535, which wraps to 30999.
    return static_cast<uint16_t>((1000u * address + 257u * channel) & 0xFFFF);
}

CModuleModel::CModuleModel(uint8_t address) : address(address), info(InitialInfo(address)) {}

bool CModuleModel::Answer(const Bytes& request, Bytes& reply, std::string& reason) {
    const uint8_t command = request[kCommandByte];
    const CommandShape* shape = nullptr;
    for (const CommandShape& candidate : kCommands) {
        if (candidate.code == command) shape = &candidate;
    }
    if (shape == nullptr) {
        reason = "unknown command";
        return false;
    }
    // This check is what lets the cases below index the payload without looking at its size.
    if (request.size() != shape->requestLength) {
        reason = "wrong request length for its command";
        return false;
    }

    const uint8_t* payload = request.data() + kPayloadStart;
    Bytes data;
    switch (command) {
        case kGetInfo:
            AppendWord(data, info.wordA);
            AppendWord(data, info.wordB);
            AppendWord(data, info.wordC);
            data.insert(data.end(), {info.byteA, info.byteB, info.byteC});
            break;
        case kSetInfo:
            info.byteA = payload[0];
            info.byteB = payload[1];
            info.byteC = payload[2];
            break;
        case kGetDO:
            AppendWord(data, digitalOutputs);
            break;
        case kSetDO:
            digitalOutputs = WordAt(request, kPayloadStart);
            break;
        case kGetDI:
            AppendWord(data, DigitalInputs(address));
            break;
        case kGetDA:
            AppendWord(data, analogOutputs[payload[0]]);
            break;
        case kSetDA:
            // The channel takes payload byte 0, so the value starts one byte later. A uint8_t
            // index cannot leave the 256 entries.
            analogOutputs[payload[0]] = WordAt(request, kPayloadStart + 1);
            break;
        case kReadAD: {
            const unsigned first = payload[0];
            const unsigned last = payload[1];
            if (last < first) {
                reason = "last analog channel below the first";
                return false;
            }
            // Byte 4 of the reply carries no channel data.
            data.push_back(0x00);
            // The counter is wider than a byte so that the loop can end when last is 255. Channels
            // 0-255 give 513 data bytes and a 519-byte frame, whose length byte is 519 & 0xFF = 7.
            for (unsigned channel = first; channel <= last; ++channel) {
                AppendWord(data, AnalogInput(address, static_cast<uint8_t>(channel)));
            }
            break;
        }
    }
    reply = MakeReply(address, command, data);
    return true;
}

}  // namespace torviq_sim
