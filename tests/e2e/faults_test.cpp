// Every export that talks to a module, against every faulty module: the
// result code each fault must give, and the caller's variables untouched
// unless the reply was valid.
#include <cstring>
#include <string>

#include "simulated_line.h"

namespace e2e {
namespace {

// Everything an operation may write, filled with a pattern beforehand.
struct Outputs {
    DeviceInfo info;
    int values[5];  // four channels and one beyond
    int value;
    LineStates states;
};

Outputs Filled() {
    Outputs outputs;
    std::memset(&outputs, 0xA7, sizeof outputs);
    return outputs;
}

struct Operation {
    const char* name;
    int (*run)(TORVIQ_HANDLE device, int address, Outputs& out);
    // For a valid reply from module `address`: does `out` hold what it sent?
    bool (*holdsReply)(const Outputs& out, int address);
};

// Writing operations read only their inputs; a valid reply changes nothing.
bool Unchanged(const Outputs& out, int) {
    const Outputs filled = Filled();
    return std::memcmp(&out, &filled, sizeof out) == 0;
}

const DeviceInfo kSettings{1, 2, 3, 4, 0x11, 0x22, 0x33};
const LineStates kOutputs = {1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr int kUnwrittenChannel = 9;  // no test writes it: reads back 0

const Operation kOperations[] = {
    {"GetDeviceInfo",
     [](TORVIQ_HANDLE d, int a, Outputs& o) { return TORVIQ_GetDeviceInfo(d, a, &o.info); },
     [](const Outputs& o, int a) {
         const torviq_sim::InfoRecord words = torviq_sim::InitialInfo(static_cast<uint8_t>(a));
         return o.info.wordA == words.wordA && o.info.wordB == words.wordB &&
                o.info.wordC == words.wordC && o.info.spare == Filled().info.spare;
     }},
    {"SetDeviceInfo",
     [](TORVIQ_HANDLE d, int a, Outputs&) { return TORVIQ_SetDeviceInfo(d, a, &kSettings); },
     Unchanged},
    {"ReadDeviceAD",
     [](TORVIQ_HANDLE d, int a, Outputs& o) {
         return TORVIQ_ReadDeviceAD(d, a, o.values, 0, 0, 3);
     },
     [](const Outputs& o, int a) {
         for (int k = 0; k < 4; ++k) {
             if (o.values[k] != torviq_sim::AnalogInput(static_cast<uint8_t>(a), k)) return false;
         }
         return o.values[4] == Filled().values[4];
     }},
    {"WriteDeviceDA",
     [](TORVIQ_HANDLE d, int a, Outputs&) { return TORVIQ_WriteDeviceDA(d, a, 800, 2); },
     Unchanged},
    {"GetDeviceDAVal",
     [](TORVIQ_HANDLE d, int a, Outputs& o) {
         return TORVIQ_GetDeviceDAVal(d, a, &o.value, kUnwrittenChannel);
     },
     [](const Outputs& o, int) { return o.value == 0; }},
    {"SetDeviceDO",
     [](TORVIQ_HANDLE d, int a, Outputs&) { return TORVIQ_SetDeviceDO(d, a, kOutputs); },
     Unchanged},
    {"GetDeviceDO",
     [](TORVIQ_HANDLE d, int a, Outputs& o) { return TORVIQ_GetDeviceDO(d, a, o.states); },
     [](const Outputs& o, int) {
         for (unsigned char state : o.states) {
             if (state > 1) return false;
         }
         return true;
     }},
    {"GetDeviceDI",
     [](TORVIQ_HANDLE d, int a, Outputs& o) { return TORVIQ_GetDeviceDI(d, a, o.states); },
     [](const Outputs& o, int a) {
         const uint16_t bits = torviq_sim::DigitalInputs(static_cast<uint8_t>(a));
         for (int line = 0; line < 16; ++line) {
             if (o.states[line] != ((bits >> line) & 1)) return false;
         }
         return true;
     }},
};

struct Fault {
    const char* name;
    int address;
    int result;    // what every operation must return
    int settleMs;  // bytes of the reply still to come after the call
};

const Fault kFaults[] = {
    {"Silent", kSilent, RESULT_NO_REPLY, 0},
    {"CutOff", kCutOff, RESULT_FAILED, 0},
    {"WrongChecksum", kWrongChecksum, RESULT_FAILED, 0},
    {"WrongLength", kWrongLength, RESULT_FAILED, 0},
    {"ExtraByte", kExtraByte, RESULT_FAILED, 0},
    {"Late", kLate, RESULT_NO_REPLY, kLateReplyMs + 300},
    {"Noise", kNoise, RESULT_FAILED, 0},
    // Within the time-out: 15 bytes in 2-byte pieces take 7 gaps.
    {"Slow", kSlow, RESULT_OK, 0},
};

// gtest prints parameters through these.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}
void PrintTo(const Operation& operation, std::ostream* out) {
    *out << operation.name;
}

class FaultyModule : public SimulatedLine,
                     public ::testing::WithParamInterface<std::tuple<Fault, Operation>> {};

TEST_P(FaultyModule, GivesItsResultAndLeavesOutputsUnlessValid) {
    const Fault& fault = std::get<0>(GetParam());
    const Operation& operation = std::get<1>(GetParam());
    ASSERT_LT(7 * kSlowGapMs, kReplyTimeoutMs) << "the slow module must fit the time-out";
    ExpectBytesWithin(fault.settleMs);

    Outputs out = Filled();
    EXPECT_EQ(operation.run(device_, fault.address, out), fault.result);
    if (fault.result == RESULT_OK) {
        EXPECT_TRUE(operation.holdsReply(out, fault.address)) << "outputs do not hold the reply";
    } else {
        EXPECT_TRUE(Unchanged(out, fault.address)) << "outputs written after a failed exchange";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyModule,
                         ::testing::Combine(::testing::ValuesIn(kFaults),
                                            ::testing::ValuesIn(kOperations)),
                         [](const ::testing::TestParamInfo<FaultyModule::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The operations on a healthy module fill their outputs with its values: the
// check of the slow module above can tell a valid reply from an invalid one.
TEST_F(SimulatedLine, HealthyModuleRepliesPassTheSameChecks) {
    for (const Operation& operation : kOperations) {
        Outputs out = Filled();
        EXPECT_EQ(operation.run(device_, kModule3, out), RESULT_OK) << operation.name;
        EXPECT_TRUE(operation.holdsReply(out, kModule3)) << operation.name;
    }
}

}  // namespace
}  // namespace e2e
