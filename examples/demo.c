/*
 * demo: drives module 1 on a COM port through torviq_dll, as an application
 * would: lists the COM ports, opens the port, then reads the module's
 * information record and analog inputs, writes and reads back an analog
 * output and the digital outputs, and reads the digital inputs.
 *
 * It SETS outputs: analog output 2 to 800 and digital outputs 0, 2, 7 and 15
 * of the module. Run it against the simulator, or against a module whose
 * outputs drive nothing.
 *
 * Usage: demo [COM port number, default 3] [module address, default 1]
 * Exits with 0 when every operation succeeded, 1 otherwise.
 */
#include <stdio.h>
#include <stdlib.h>

#include "torviq_dll.h"

#define BAUD_RATE 9600
#define REPLY_TIMEOUT_MS 1000

static int failures = 0;

/* Prints the result of one operation and counts it if it is not RESULT_OK. */
static int Report(const char* operation, int result) {
    printf("%-22s %s (%d)\n", operation, TORVIQ_ResultText(result), result);
    if (result != RESULT_OK) ++failures;
    return result == RESULT_OK;
}

static void PrintLines(const char* label, const LineStates states) {
    int line;
    printf("    %s 0-15:", label);
    for (line = 0; line < 16; ++line) printf("%s%d", line == 8 ? "  " : " ", states[line]);
    printf("\n");
}

static void ListPorts(void) {
    unsigned char ports[256];
    int count = 0;
    int i;
    TORVIQ_GetCOMList(&count, ports);
    printf("COM ports known to the system: %d\n", count);
    for (i = 0; i < count; ++i) printf("    COM%d\n", ports[i]);
}

static void ShowInfo(TORVIQ_HANDLE device, int address) {
    DeviceInfo info = {0, 0, 0, 0, 0, 0, 0};
    if (Report("TORVIQ_GetDeviceInfo", TORVIQ_GetDeviceInfo(device, address, &info))) {
        printf("    wordA %d, wordB %d, wordC %d, byteA %d, byteB %d, byteC %d\n", info.wordA,
               info.wordB, info.wordC, info.byteA, info.byteB, info.byteC);
    }
}

static void ShowAnalogInputs(TORVIQ_HANDLE device, int address) {
    int values[8];
    int channel;
    if (Report("TORVIQ_ReadDeviceAD", TORVIQ_ReadDeviceAD(device, address, values, 0, 0, 7))) {
        for (channel = 0; channel < 8; ++channel) {
            printf("    AI%d = %d\n", channel, values[channel]);
        }
    }
}

static void AnalogOutputRoundTrip(TORVIQ_HANDLE device, int address) {
    const int channel = 2;
    const int written = 800;
    int readBack = -1;
    printf("    writing %d to AO%d\n", written, channel);
    Report("TORVIQ_WriteDeviceDA", TORVIQ_WriteDeviceDA(device, address, written, channel));
    if (Report("TORVIQ_GetDeviceDAVal",
               TORVIQ_GetDeviceDAVal(device, address, &readBack, channel))) {
        printf("    AO%d reads back %d%s\n", channel, readBack,
               readBack == written ? "" : " (differs!)");
        if (readBack != written) ++failures;
    }
}

static void DigitalOutputRoundTrip(TORVIQ_HANDLE device, int address) {
    LineStates written = {1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    LineStates readBack = {0};
    int line;
    PrintLines("setting DO", written);
    Report("TORVIQ_SetDeviceDO", TORVIQ_SetDeviceDO(device, address, written));
    if (Report("TORVIQ_GetDeviceDO", TORVIQ_GetDeviceDO(device, address, readBack))) {
        PrintLines("DO reads back", readBack);
        for (line = 0; line < 16; ++line) {
            if (readBack[line] != written[line]) {
                printf("    DO%d differs!\n", line);
                ++failures;
            }
        }
    }
}

static void ShowDigitalInputs(TORVIQ_HANDLE device, int address) {
    LineStates inputs = {0};
    if (Report("TORVIQ_GetDeviceDI", TORVIQ_GetDeviceDI(device, address, inputs))) {
        PrintLines("DI", inputs);
    }
}

int main(int argc, char** argv) {
    const int port = argc > 1 ? atoi(argv[1]) : 3;
    const int address = argc > 2 ? (int)strtol(argv[2], NULL, 0) : 1;
    TORVIQ_HANDLE device;

    printf(
        "Note: this demo sets analog output 2 and digital outputs 0, 2, 7 and 15 of module %d\n"
        "on COM%d. Run it against the simulator or a module whose outputs drive nothing.\n",
        address, port);
    ListPorts();

    device = TORVIQ_CreateDevice(port);
    if (device == 0) {
        printf("TORVIQ_CreateDevice failed: out of memory\n");
        return 1;
    }
    printf("Opening COM%d at %d baud, reply time-out %d ms\n", port, BAUD_RATE, REPLY_TIMEOUT_MS);
    if (TORVIQ_InitDevice(device, BAUD_RATE, 0, REPLY_TIMEOUT_MS) != 1) {
        printf("TORVIQ_InitDevice: COM%d could not be opened\n", port);
        TORVIQ_ReleaseDevice(device);
        return 1;
    }

    printf("Module %d:\n", address);
    ShowInfo(device, address);
    ShowAnalogInputs(device, address);
    AnalogOutputRoundTrip(device, address);
    DigitalOutputRoundTrip(device, address);
    ShowDigitalInputs(device, address);

    TORVIQ_ReleaseDevice(device);
    printf("%s\n", failures == 0 ? "All operations succeeded." : "Some operations failed.");
    return failures == 0 ? 0 : 1;
}
