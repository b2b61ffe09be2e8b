// The eight module operations through their exports, each callable with a
// handle, a module address and the caller's variables, for tests that treat
// them alike.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "platform/win32.h"
#include "torviq_dll.h"

namespace module_calls {

// Everything a caller hands to the module operations, inputs and outputs.
// Plain data without padding, so that two copies compare byte for byte.
struct CallerVariables {
    static constexpr int kValueSlots = 130;  // room for the longest analog read and more

    DeviceInfo info;
    int value;
    LineStates states;
    int values[kValueSlots];

    // A byte pattern that no decoded value, line state or count can take.
    void FillWithCanary();
};
bool operator==(const CallerVariables& a, const CallerVariables& b);
void PrintTo(const CallerVariables& variables, std::ostream* os);

// One module operation through its export, at any module address.
struct ModuleCall {
    const char* name;
    BYTE command;
    int requestLength;
    int replyLength;
    std::function<int(TORVIQ_HANDLE, int address, CallerVariables&)> call;
};
inline void PrintTo(const ModuleCall& call, std::ostream* os) {
    *os << call.name;
}
// All eight module operations (the analog read over channels 0 to 3).
const std::vector<ModuleCall>& ModuleCalls();
// The seven that do not discard stale input before they send.
std::vector<ModuleCall> ModuleCallsExceptAnalogRead();

}  // namespace module_calls
