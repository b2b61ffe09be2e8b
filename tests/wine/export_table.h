// The export table of torviq_dll.dll as its callers rely on it.
#ifndef TORVIQ_WINE_TESTS_EXPORT_TABLE_H
#define TORVIQ_WINE_TESTS_EXPORT_TABLE_H

#include <cstddef>
#include <ostream>

struct ExpectedExport {
    unsigned ordinal;
    const char* name;   // as exported, decoration included
    int argumentCount;  // 32-bit arguments the function removes from the stack
};

inline constexpr ExpectedExport kExports[] = {
    {1, "TORVIQ_CreateDevice", 1},
    {2, "TORVIQ_InitDevice", 4},
    {3, "TORVIQ_ReadDeviceAD", 6},
    {4, "TORVIQ_ReleaseDevice", 1},
    {5, "TORVIQ_GetDeviceInfo", 3},
    {6, "TORVIQ_SetDeviceInfo", 3},
    {7, "TORVIQ_WriteDeviceDA", 4},
    {8, "TORVIQ_GetDeviceDAVal", 4},
    {9, "TORVIQ_SetDeviceDO", 3},
    {10, "TORVIQ_GetDeviceDO", 3},
    {11, "TORVIQ_GetDeviceDI", 3},
    {12, "TORVIQ_GetCOMList", 2},
    {13, "_TORVIQ_GetPowerOnValueDA@16", 4},
    {14, "_TORVIQ_GetPowerOnValueDO@12", 3},
    {15, "_TORVIQ_SetPowerOnValueDA@16", 4},
    {16, "_TORVIQ_SetPowerOnValueDO@12", 3},
};
inline constexpr size_t kExportCount = sizeof kExports / sizeof kExports[0];

// Lets GoogleTest name a parameterised case by its export.
inline std::ostream& operator<<(std::ostream& out, const ExpectedExport& entry) {
    return out << entry.name << " @" << entry.ordinal;
}

#endif  // TORVIQ_WINE_TESTS_EXPORT_TABLE_H
