// One healthy module: what it holds and how it answers each command.
//
// Everything a module reports is either set by a command or a fixed function
// of its address and channel, so a test can predict every value:
//   information record  wordA = 1000 + address, wordB = 2000 + address,
//                       wordC = 0xFF00 + address; settings start as
//                       byteA = address, byteB = 0x80, byteC = 0xFF and
//                       CMD_SET_INFO replaces all three
//   digital outputs     16 lines, all clear at start; CMD_SET_DO sets them
//   digital inputs      lines 0-7 = address XOR 0xA5, lines 8-15 = address
//   analog outputs      channels 0-255, 0 at start; CMD_SET_DA sets one
//   analog inputs       channel c reads (1000 * address + 257 * c) mod 65536
#ifndef TORVIQ_SIM_MODULE_MODEL_H
#define TORVIQ_SIM_MODULE_MODEL_H

#include <array>
#include <cstdint>
#include <string>

#include "frame.h"

namespace torviq_sim {

struct InfoRecord {
    uint16_t wordA;
    uint16_t wordB;
    uint16_t wordC;
    uint8_t byteA;
    uint8_t byteB;
    uint8_t byteC;
};

// The fixed functions of the address and channel listed above.
InfoRecord InitialInfo(uint8_t address);
uint16_t DigitalInputs(uint8_t address);  // bit i = line i
uint16_t AnalogInput(uint8_t address, uint8_t channel);

class CModuleModel {
public:
    explicit CModuleModel(uint8_t address);

    // Acts on a valid request frame addressed to this module and returns the
    // reply frame. Returns false, with the reason, for a request the module
    // does not take (unknown command, wrong length for its command, analog
    // range whose last channel is below its first); it then changes nothing
    // and does not answer.
    bool Answer(const Bytes& request, Bytes& reply, std::string& reason);

    const InfoRecord& Info() const { return info; }
    uint16_t DigitalOutputs() const { return digitalOutputs; }
    uint16_t AnalogOutput(uint8_t channel) const { return analogOutputs[channel]; }

private:
    uint8_t address;
    InfoRecord info;
    uint16_t digitalOutputs = 0;
    std::array<uint16_t, 256> analogOutputs{};
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_MODULE_MODEL_H
