// The address map of the simulated line: which module answers at which
// address. The simulator acts on it, and the tests that drive the simulator
// through the DLL name their modules by it.
#ifndef TORVIQ_SIM_MODULE_ADDRESSES_H
#define TORVIQ_SIM_MODULE_ADDRESSES_H

namespace torviq_sim {

enum ModuleAddress : int {
    kFirstHealthyModule = 0x01,
    kLastHealthyModule = 0x1F,
    kSilentModule = 0xF0,
    kCutOffModule = 0xF1,
    kWrongChecksumModule = 0xF2,
    kWrongLengthModule = 0xF3,
    kExtraByteModule = 0xF4,
    kLateModule = 0xF5,
    kNoiseModule = 0xF6,
    kSlowModule = 0xF7,
    kHangUpModule = 0xF8,
    kFloodModule = 0xF9,
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_MODULE_ADDRESSES_H
