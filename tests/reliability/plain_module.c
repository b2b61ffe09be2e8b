/* A plain C DLL, built with the same compiler and link options as
 * torviq_dll.dll: the measure of what one load and unload of a DLL costs
 * the process on this platform, for load_cycles to compare with. */
#include <windows.h>

__declspec(dllexport) int PlainModuleAdd(int a, int b) {
    return a + b;
}
