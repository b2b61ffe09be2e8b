/* An application as an MSVC-style toolchain builds it: compiled for the
 * *-pc-windows-msvc target and linked by lld-link against the SDK's
 * torviq_dll.lib. It has no C runtime: its own entry point, and kernel32
 * for output and the exit code. */
#include "round_trip.h"

#ifndef TORVIQ_SDK_PORT
#error "TORVIQ_SDK_PORT: the COM port of the simulator"
#endif

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void Print(const char* text) {
    unsigned long length = 0;
    while (text[length] != 0) ++length;
    unsigned long written = 0;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static void ReportFailure(const char* what) {
    Print("FAILED: ");
    Print(what);
    Print("\n");
}

void Start(void) {
    const int failures = SdkRoundTrip(TORVIQ_SDK_PORT, ReportFailure);
    Print(failures == 0 ? "msvc consumer: all checks passed\n" : "msvc consumer: failures\n");
    ExitProcess(failures == 0 ? 0u : 1u);
}
