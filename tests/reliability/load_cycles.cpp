// load_cycles: loading, using and unloading the DLL again and again, as a
// host that loads drivers as plugins does on every reload.
//
//   load_cycles --port N [--cycles C]
//
// Each cycle loads torviq_dll.dll with LoadLibrary, creates a device on COM
// N, initialises it, reads the digital inputs of a healthy module, asks the
// port list for its size, releases the device and unloads the DLL. The
// system DLLs it imports stay loaded throughout, as in any application.
// Open handles, heap in use and free thread-local-storage indexes are
// sampled before and after the cycles: they must end where they started,
// within what one load and unload of plain_module.dll, a plain C DLL built
// the same way, changes them. Prints "load cycles: ..." lines and exits
// with 0 when all held, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "module_model.h"
#include "options.h"
#include "process_figures.h"
#include "torviq_dll.h"

using namespace reliability;

namespace {

const char kLibraryName[] = "torviq_dll.dll";
const char kPlainModuleName[] = "plain_module.dll";
constexpr int kBaudRate = 9600;
constexpr int kReplyTimeoutMs = 500;
constexpr int kHealthyModule = 0x01;

// Whatever the DLL imports stays loaded, so that what it sets up in them
// is not undone by their own unloading and so hidden.
void KeepImportsLoaded() {
    for (const char* name : {"kernel32.dll", "advapi32.dll", "msvcrt.dll"}) LoadLibraryA(name);
}

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* function, std::string* failure) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (*function == nullptr) *failure = std::string(name) + " not found";
    return *function != nullptr;
}

std::string WithError(const std::string& what) {
    return what + ", error " + std::to_string(GetLastError());
}

// Unloads `module` and checks that it is gone from the process.
bool Unload(HMODULE module, const char* name, std::string* failure) {
    if (!FreeLibrary(module)) {
        *failure = WithError(std::string("FreeLibrary of ") + name);
        return false;
    }
    if (GetModuleHandleA(name) != nullptr) {
        *failure = std::string(name) + " is still loaded after FreeLibrary";
        return false;
    }
    return true;
}

// The exchanges of one cycle on the loaded DLL.
bool UseLibrary(HMODULE module, int port, std::string* failure) {
    decltype(&TORVIQ_CreateDevice) create;
    decltype(&TORVIQ_InitDevice) init;
    decltype(&TORVIQ_GetDeviceDI) getDi;
    decltype(&TORVIQ_GetCOMList) getComList;
    decltype(&TORVIQ_ReleaseDevice) release;
    if (!Resolve(module, "TORVIQ_CreateDevice", &create, failure) ||
        !Resolve(module, "TORVIQ_InitDevice", &init, failure) ||
        !Resolve(module, "TORVIQ_GetDeviceDI", &getDi, failure) ||
        !Resolve(module, "TORVIQ_GetCOMList", &getComList, failure) ||
        !Resolve(module, "TORVIQ_ReleaseDevice", &release, failure)) {
        return false;
    }
    TORVIQ_HANDLE device = create(port);
    if (device == nullptr) {
        *failure = "TORVIQ_CreateDevice gave 0";
        return false;
    }
    bool used = false;
    LineStates states = {};
    int count = -1;
    if (init(device, kBaudRate, 0, kReplyTimeoutMs) != 1) {
        *failure = "TORVIQ_InitDevice failed";
    } else if (getDi(device, kHealthyModule, states) != RESULT_OK) {
        *failure = "TORVIQ_GetDeviceDI failed";
    } else if (getComList(&count, nullptr) != 1 || count < 0) {
        *failure = "TORVIQ_GetCOMList gave no count";
    } else {
        used = true;
        const unsigned bits = torviq_sim::DigitalInputs(kHealthyModule);
        for (int line = 0; line < 16; ++line) {
            if (states[line] != ((bits >> line) & 1)) {
                *failure = "digital input " + std::to_string(line) + " read wrong";
                used = false;
            }
        }
    }
    release(device);
    return used;
}

bool RunLibraryCycle(int port, std::string* failure) {
    HMODULE module = LoadLibraryA(kLibraryName);
    if (module == nullptr) {
        *failure = WithError(std::string("LoadLibrary of ") + kLibraryName);
        return false;
    }
    const bool used = UseLibrary(module, port, failure);
    return Unload(module, kLibraryName, failure) && used;
}

bool RunPlainModuleCycle(std::string* failure) {
    HMODULE module = LoadLibraryA(kPlainModuleName);
    if (module == nullptr) {
        *failure = WithError(std::string("LoadLibrary of ") + kPlainModuleName);
        return false;
    }
    int (*add)(int, int) = nullptr;
    const bool used = Resolve(module, "PlainModuleAdd", &add, failure) && add(2, 3) == 5;
    return Unload(module, kPlainModuleName, failure) && used;
}

long long Change(unsigned long long start, unsigned long long end) {
    return static_cast<long long>(end) - static_cast<long long>(start);
}

}  // namespace

int main(int argc, char** argv) {
    const long port = NumberOption(argc, argv, "--port", 0, 1);
    const long cycles = NumberOption(argc, argv, "--cycles", 1000, 1);
    if (port == 0) {
        std::fprintf(stderr, "usage: %s --port N [--cycles C]\n", argv[0]);
        return 2;
    }
    if (GetModuleHandleA(kLibraryName) != nullptr) {
        std::printf("load cycles: FAILED: %s is loaded before the first cycle\n", kLibraryName);
        return 1;
    }
    std::printf("load cycles: COM%ld, %ld cycles of load, use, unload\n", port, cycles);
    std::fflush(stdout);
    KeepImportsLoaded();

    // One cycle of each first, and one sample, so that what the platform
    // sets up once (for the port, the registry, the samples themselves) is
    // there before the samples that count.
    std::string failure;
    long failed = 0;
    if (!RunPlainModuleCycle(&failure) || !RunLibraryCycle(static_cast<int>(port), &failure)) {
        ++failed;
    }
    SampleProcess();

    const ProcessFigures plainBefore = SampleProcess();
    if (!RunPlainModuleCycle(&failure)) ++failed;
    const ProcessFigures plainAfter = SampleProcess();

    const ProcessFigures before = SampleProcess();
    for (long cycle = 0; cycle < cycles; ++cycle) {
        std::string cycleFailure;
        if (!RunLibraryCycle(static_cast<int>(port), &cycleFailure) && failed++ == 0) {
            failure = cycleFailure;
        }
    }
    const ProcessFigures after = SampleProcess();

    std::printf("load cycles: cycles %ld, failed %ld%s%s\n", cycles, failed,
                failure.empty() ? "" : "; first: ", failure.c_str());
    bool passed = failed == 0;
    // Each figure's change over all cycles, against one cycle of the plain
    // C DLL.
    auto report = [&passed](const char* name, unsigned long long start, unsigned long long end,
                            unsigned long long plainStart, unsigned long long plainEnd) {
        const long long plain = Change(plainStart, plainEnd);
        const long long change = Change(start, end);
        std::printf("load cycles: %s; one plain C DLL cycle %+lld\n",
                    DescribeChange(name, start, end).c_str(), plain);
        if (std::llabs(change) > std::llabs(plain)) {
            passed = false;
            std::printf("load cycles: FAILED: %s changed by %+lld\n", name, change);
        }
    };
    report("open handles", before.probedHandles, after.probedHandles, plainBefore.probedHandles,
           plainAfter.probedHandles);
    report("heap bytes in use", before.heapInUse, after.heapInUse, plainBefore.heapInUse,
           plainAfter.heapInUse);
    report("heap blocks in use", static_cast<unsigned long long>(before.heapBlocks),
           static_cast<unsigned long long>(after.heapBlocks),
           static_cast<unsigned long long>(plainBefore.heapBlocks),
           static_cast<unsigned long long>(plainAfter.heapBlocks));
    report("free TLS indexes", before.freeTlsIndexes, after.freeTlsIndexes,
           plainBefore.freeTlsIndexes, plainAfter.freeTlsIndexes);
    std::printf("load cycles: %s\n",
                DescribeChange("private bytes", before.privateBytes, after.privateBytes).c_str());
    std::printf("load cycles: %s\n", passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}
