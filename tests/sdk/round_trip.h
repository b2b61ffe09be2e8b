/* One round trip through every kind of export, as an application built
 * against the installed SDK makes it, against the module simulator's
 * healthy module 1. Shared by the consumer programs of the SDK tests; needs
 * nothing but torviq_dll.h, so that it also builds without a C runtime. */
#ifndef TORVIQ_SDK_ROUND_TRIP_H
#define TORVIQ_SDK_ROUND_TRIP_H

#include "torviq_dll.h"

/* Called with the name of each check that failed. */
typedef void (*SdkReportFailure)(const char* what);

/* Returns the number of failed checks. */
static int SdkRoundTrip(int comPort, SdkReportFailure report) {
    enum { kModule = 1, kChannels = 4 };
    int failures = 0;
#define SDK_CHECK(condition, what) \
    do {                           \
        if (!(condition)) {        \
            report(what);          \
            ++failures;            \
        }                          \
    } while (0)

    TORVIQ_HANDLE device = TORVIQ_CreateDevice(comPort);
    SDK_CHECK(device != 0, "TORVIQ_CreateDevice");
    if (device == 0) return failures;
    SDK_CHECK(TORVIQ_InitDevice(device, 9600, 0, 500) == 1, "TORVIQ_InitDevice");

    /* The simulator's module A reports wordA 1000 + A, wordB 2000 + A and
     * wordC 0xFF00 + A; analog input c reads 1000 * A + 257 * c. */
    DeviceInfo info = {0, 0, 77, 0, 0, 0, 0};
    SDK_CHECK(TORVIQ_GetDeviceInfo(device, kModule, &info) == RESULT_OK, "TORVIQ_GetDeviceInfo");
    SDK_CHECK(info.wordA == 1001 && info.wordB == 2001 && info.wordC == 0xFF01, "DeviceInfo words");
    SDK_CHECK(info.spare == 77, "DeviceInfo.spare untouched");

    int values[kChannels] = {-1, -1, -1, -1};
    SDK_CHECK(TORVIQ_ReadDeviceAD(device, kModule, values, 0, 0, kChannels - 1) == RESULT_OK,
              "TORVIQ_ReadDeviceAD");
    for (int c = 0; c < kChannels; ++c) {
        SDK_CHECK(values[c] == 1000 * kModule + 257 * c, "analog input value");
    }

    SDK_CHECK(TORVIQ_WriteDeviceDA(device, kModule, 40000, 5) == RESULT_OK, "TORVIQ_WriteDeviceDA");
    int readBack = -1;
    SDK_CHECK(TORVIQ_GetDeviceDAVal(device, kModule, &readBack, 5) == RESULT_OK,
              "TORVIQ_GetDeviceDAVal");
    SDK_CHECK(readBack == 40000, "analog output read back");

    LineStates outputs;
    LineStates readLines;
    for (int line = 0; line < 16; ++line) {
        outputs[line] = (unsigned char)(line % 3 == 0);
        readLines[line] = 9;
    }
    SDK_CHECK(TORVIQ_SetDeviceDO(device, kModule, outputs) == RESULT_OK, "TORVIQ_SetDeviceDO");
    SDK_CHECK(TORVIQ_GetDeviceDO(device, kModule, readLines) == RESULT_OK, "TORVIQ_GetDeviceDO");
    for (int line = 0; line < 16; ++line) {
        SDK_CHECK(readLines[line] == outputs[line], "digital output read back");
    }
    SDK_CHECK(TORVIQ_GetDeviceDI(device, kModule, readLines) == RESULT_OK, "TORVIQ_GetDeviceDI");

    /* A silent address: nothing arrives within the reply time-out. */
    SDK_CHECK(TORVIQ_GetDeviceDI(device, 0xF0, readLines) == RESULT_NO_REPLY, "RESULT_NO_REPLY");

    /* The power-on functions link through their decorated export names. */
    SDK_CHECK(TORVIQ_GetPowerOnValueDA(1, 2, 3, 4) == 1, "TORVIQ_GetPowerOnValueDA");
    SDK_CHECK(TORVIQ_GetPowerOnValueDO(1, 2, 3) == 1, "TORVIQ_GetPowerOnValueDO");
    SDK_CHECK(TORVIQ_SetPowerOnValueDA(1, 2, 3, 4) == 1, "TORVIQ_SetPowerOnValueDA");
    SDK_CHECK(TORVIQ_SetPowerOnValueDO(1, 2, 3) == 1, "TORVIQ_SetPowerOnValueDO");

    int count = -1;
    unsigned char ports[256];
    SDK_CHECK(TORVIQ_GetCOMList(&count, ports) == 1, "TORVIQ_GetCOMList");

    SDK_CHECK(TORVIQ_ReleaseDevice(device) == 1, "TORVIQ_ReleaseDevice");
#undef SDK_CHECK
    return failures;
}

#endif /* TORVIQ_SDK_ROUND_TRIP_H */
