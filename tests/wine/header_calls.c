/* Calls all 16 exports by the names that include/torviq_dll.h declares,
 * linked through the import library alone: the program fails to link if a
 * name does not resolve, and to start if the DLL lacks an import. Built
 * once as C and once as C++ (header_calls.cpp). The calls need no I/O:
 * handle 0, a device whose port never opened, the port list and the
 * power-on exports. The last error each call leaves and the header's words
 * for the codes, as a Windows caller reads them. Exits with the number of
 * failed checks. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "torviq_dll.h"

static int failures = 0;

static void Check(int condition, const char* what) {
    if (!condition) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    int values[4] = {0, 0, 0, 0};
    DeviceInfo info = {0, 0, 0, 0, 0, 0, 0};
    LineStates states = {0};
    int count = -1;
    unsigned char ports[256] = {0};
    TORVIQ_HANDLE device;

    Check(TORVIQ_InitDevice(0, 9600, 0, 100) == 0, "InitDevice(0)");
    Check(TORVIQ_ReadDeviceAD(0, 1, values, 0, 0, 3) == 0, "ReadDeviceAD(0)");
    Check(TORVIQ_GetDeviceInfo(0, 1, &info) == 0, "GetDeviceInfo(0)");
    Check(TORVIQ_SetDeviceInfo(0, 1, &info) == 0, "SetDeviceInfo(0)");
    Check(TORVIQ_WriteDeviceDA(0, 1, 1000, 0) == 0, "WriteDeviceDA(0)");
    Check(TORVIQ_GetDeviceDAVal(0, 1, values, 0) == 0, "GetDeviceDAVal(0)");
    Check(TORVIQ_SetDeviceDO(0, 1, states) == 0, "SetDeviceDO(0)");
    Check(TORVIQ_GetDeviceDO(0, 1, states) == 0, "GetDeviceDO(0)");
    Check(TORVIQ_GetDeviceDI(0, 1, states) == 0, "GetDeviceDI(0)");
    Check(GetLastError() == ERROR_INVALID_HANDLE, "GetDeviceDI(0) leaves ERROR_INVALID_HANDLE");
    Check(TORVIQ_ReleaseDevice(0) == 1, "ReleaseDevice(0)");
    Check(GetLastError() == ERROR_INVALID_HANDLE, "ReleaseDevice(0) leaves ERROR_INVALID_HANDLE");

    Check(strcmp(TORVIQ_ErrorText(ERROR_FILE_NOT_FOUND), "no such port") == 0, "words of 2");
    Check(strcmp(TORVIQ_ErrorText(ERROR_ACCESS_DENIED), "access denied or in use") == 0,
          "words of 5");
    Check(strcmp(TORVIQ_ErrorText(ERROR_INVALID_FUNCTION), "not a serial port") == 0,
          "words of 1");
    Check(strcmp(TORVIQ_ErrorText(ERROR_DEVICE_NOT_CONNECTED),
                 "the line went away: the port failed or is gone") == 0,
          "words of 1167");
    Check(strcmp(TORVIQ_ErrorText(ERROR_SHARING_VIOLATION), "in use") == 0, "words of 32");
    Check(TORVIQ_ERROR_NO_REPLY == ERROR_TIMEOUT && TORVIQ_ERROR_REPLY_CHECKSUM == ERROR_CRC,
          "the table's codes are the system's");

    SetLastError(4321);

    Check(TORVIQ_GetCOMList(&count, ports) == 1, "GetCOMList result");
    Check(count >= 0, "GetCOMList count");

    Check(TORVIQ_GetPowerOnValueDA(1, 2, 3, 4) == 1, "GetPowerOnValueDA");
    Check(TORVIQ_GetPowerOnValueDO(1, 2, 3) == 1, "GetPowerOnValueDO");
    Check(TORVIQ_SetPowerOnValueDA(1, 2, 3, 4) == 1, "SetPowerOnValueDA");
    Check(TORVIQ_SetPowerOnValueDO(1, 2, 3) == 1, "SetPowerOnValueDO");
    Check(GetLastError() == 4321, "the port list and power-on calls leave the last error");

    /* COM port 253 does not exist in the test prefix. */
    device = TORVIQ_CreateDevice(253);
    Check(device != 0, "CreateDevice");
    if (device != 0) {
        Check(TORVIQ_InitDevice(device, 9600, 0, 0) == 0, "InitDevice on a missing port");
        Check(GetLastError() == ERROR_FILE_NOT_FOUND, "a missing port: ERROR_FILE_NOT_FOUND");
        Check(TORVIQ_GetDeviceDI(device, 1, states) == RESULT_NO_REPLY,
              "GetDeviceDI on a device that never opened");
        Check(GetLastError() == ERROR_NOT_READY, "a device never opened: ERROR_NOT_READY");
        Check(TORVIQ_ReleaseDevice(device) == 1, "ReleaseDevice");
        Check(GetLastError() == 0, "a live device released: 0");
    }

    printf("%d failed checks\n", failures);
    return failures;
}
