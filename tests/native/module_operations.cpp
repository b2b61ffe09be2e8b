/*
 * Binds eight exports to module address 1 and fixed arguments, leaving the handle as the only
 * parameter. The calls that take a pointer share one storage object, so states read by one are the
 * input of a later SetDeviceDO.
 */
#include "module_operations.h"

ModuleOperationStorage& OperationStorage() {
    static ModuleOperationStorage storage;
    return storage;
}

const std::vector<ModuleOperation>& ModuleOperations() {
    // The lambdas fetch the storage when they run, so a preset made after this list is built still
    // counts.
    static const std::vector<ModuleOperation> operations = {
        {"ReadDeviceAD",
         [](TORVIQ_HANDLE d) {
             // Channels 0 to 3 need four of the eight slots.
             return TORVIQ_ReadDeviceAD(d, 1, OperationStorage().values, 0, 0, 3);
         }},
        {"GetDeviceInfo",
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceInfo(d, 1, &OperationStorage().info); }},
        {"SetDeviceInfo",
         [](TORVIQ_HANDLE d) { return TORVIQ_SetDeviceInfo(d, 1, &OperationStorage().info); }},
        {"WriteDeviceDA", [](TORVIQ_HANDLE d) { return TORVIQ_WriteDeviceDA(d, 1, 1234, 0); }},
        {"GetDeviceDAVal",
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDAVal(d, 1, OperationStorage().values, 0); }},
        {"SetDeviceDO",
         [](TORVIQ_HANDLE d) { return TORVIQ_SetDeviceDO(d, 1, OperationStorage().states); }},
        {"GetDeviceDO",
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDO(d, 1, OperationStorage().states); }},
        {"GetDeviceDI",
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDI(d, 1, OperationStorage().states); }},
    };
    return operations;
}
