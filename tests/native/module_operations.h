// The exports that run one module operation on a device, each callable
// with just a handle (the other arguments fixed, outputs in shared storage
// that tests may preset and inspect), for tests that treat them alike.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "torviq_dll.h"

struct ModuleOperation {
    const char* name;
    std::function<int(TORVIQ_HANDLE)> call;
};
inline void PrintTo(const ModuleOperation& operation, std::ostream* os) {
    *os << operation.name;
}

// Where the operations read their inputs from and write their outputs to.
struct ModuleOperationStorage {
    DeviceInfo info;
    LineStates states;
    int values[8];
};
ModuleOperationStorage& OperationStorage();

// TORVIQ_GetDeviceInfo to TORVIQ_GetDeviceDI, ordinals 3 and 5 to 11.
const std::vector<ModuleOperation>& ModuleOperations();
