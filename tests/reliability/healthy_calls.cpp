/*
 * Turns a running step number into one module command and a verdict on its answer. The quotient by
 * kCommandCount picks the round's values and the remainder picks the command, so a reading step
 * recomputes what the step before it wrote and nothing is remembered between calls. This holds
 * only while the steps run in order on one module with no other writer in between. Writing steps
 * are judged by their result code alone; their values are checked by the read that follows.
 */
#include "healthy_calls.h"

#include <cstdint>
#include <cstdio>

#include "module_model.h"  // the simulator's documented values

namespace reliability {
namespace {

constexpr int kFirstChannel = 0;
constexpr int kLastChannel = 7;

// What a round writes, so that the step after it can check the read-back.
struct RoundValues {
    int byteA, byteB, byteC;
    int daValue, daChannel;
    std::uint16_t outputs;
};

// Round 1 gives bytes 1, 8 and 15, DA value 31153 on channel 1 and outputs 40503 (0x9E37).
RoundValues ValuesOf(long round) {
    // Unsigned, so that the products below wrap for large rounds instead of overflowing.
    const unsigned r = static_cast<unsigned>(round);
    return {static_cast<int>(r & 0xFF),
            static_cast<int>((r * 7u + 1u) & 0xFF),
            static_cast<int>((r * 13u + 2u) & 0xFF),
            static_cast<int>((r * 2654435761u) & 0xFFFF),
            static_cast<int>(r % 256u),
            static_cast<std::uint16_t>(r * 40503u)};
}

// Returns false in every case, so callers can return it directly; a null `failure` only drops the
// text.
bool Fail(std::string* failure, const char* command, int result, const char* what) {
    if (failure) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: result %d%s%s", command, result, *what ? ", " : "",
                      what);
        *failure = text;
    }
    return false;
}

bool Check(std::string* failure, const char* command, int result, bool valuesRight) {
    // The code goes first: values are blamed only when the call itself reported success.
    if (result != RESULT_OK) return Fail(failure, command, result, "");
    if (!valuesRight) return Fail(failure, command, result, "wrong values");
    return true;
}

bool StatesHold(const LineStates states, std::uint16_t bits) {
    for (int line = 0; line < 16; ++line) {
        if (states[line] != ((bits >> line) & 1u)) return false;
    }
    return true;
}

}  // namespace

bool RunHealthyStep(TORVIQ_HANDLE device, int address, long step, std::string* failure) {
    const RoundValues v = ValuesOf(step / kCommandCount);
    const auto module = static_cast<std::uint8_t>(address);
    switch (step % kCommandCount) {
        case 0: {
            const DeviceInfo settings{0, 0, 0, 0, v.byteA, v.byteB, v.byteC};
            return Check(failure, "SetDeviceInfo", TORVIQ_SetDeviceInfo(device, address, &settings),
                         true);
        }
        case 1: {
            DeviceInfo info{-1, -1, -1, -1, -1, -1, -1};
            // Called before Check, because arguments are evaluated in an unspecified order and the
            // comparisons could otherwise read `info` before it is filled.
            const int result = TORVIQ_GetDeviceInfo(device, address, &info);
            // The words must match the simulator's initial ones although the set step sent zeros;
            // only the three bytes follow the round.
            const torviq_sim::InfoRecord words = torviq_sim::InitialInfo(module);
            return Check(failure, "GetDeviceInfo", result,
                         info.wordA == words.wordA && info.wordB == words.wordB &&
                             info.spare == -1 && info.wordC == words.wordC &&
                             info.byteA == v.byteA && info.byteB == v.byteB &&
                             info.byteC == v.byteC);
        }
        case 2:
            return Check(failure, "WriteDeviceDA",
                         TORVIQ_WriteDeviceDA(device, address, v.daValue, v.daChannel), true);
        case 3: {
            int value = -1;
            const int result = TORVIQ_GetDeviceDAVal(device, address, &value, v.daChannel);
            return Check(failure, "GetDeviceDAVal", result, value == v.daValue);
        }
        case 4: {
            LineStates states;
            for (int line = 0; line < 16; ++line) states[line] = (v.outputs >> line) & 1u;
            return Check(failure, "SetDeviceDO", TORVIQ_SetDeviceDO(device, address, states), true);
        }
        case 5: {
            LineStates states;
            for (unsigned char& state : states) state = 0xEE;
            const int result = TORVIQ_GetDeviceDO(device, address, states);
            return Check(failure, "GetDeviceDO", result, StatesHold(states, v.outputs));
        }
        case 6: {
            LineStates states;
            for (unsigned char& state : states) state = 0xEE;
            const int result = TORVIQ_GetDeviceDI(device, address, states);
            return Check(failure, "GetDeviceDI", result,
                         StatesHold(states, torviq_sim::DigitalInputs(module)));
        }
        default: {
            // Eight channels plus one extra element, which must keep its -1 to show that the read
            // stopped at the last channel.
            int values[kLastChannel - kFirstChannel + 2];
            for (int& value : values) value = -1;
            const int result =
                TORVIQ_ReadDeviceAD(device, address, values, 0, kFirstChannel, kLastChannel);
            bool right = values[kLastChannel - kFirstChannel + 1] == -1;
            for (int c = kFirstChannel; c <= kLastChannel; ++c) {
                right = right && values[c - kFirstChannel] ==
                                     torviq_sim::AnalogInput(module, static_cast<std::uint8_t>(c));
            }
            return Check(failure, "ReadDeviceAD", result, right);
        }
    }
}

// A failed step does not end the round, so later commands are still tried. Round 1 runs steps 8 to
// 15; *failure stays untouched when all pass.
int RunEveryCommand(TORVIQ_HANDLE device, int address, long round, std::string* failure) {
    int failed = 0;
    for (int k = 0; k < kCommandCount; ++k) {
        std::string reason;
        if (!RunHealthyStep(device, address, round * kCommandCount + k, &reason)) {
            if (failed++ == 0 && failure) *failure = reason;
        }
    }
    return failed;
}

}  // namespace reliability
