// Under Wine the thread is a Linux thread, and GetThreadTimes counts its
// time in the kernel's 10 ms ticks: too coarse for exchanges of a
// millisecond. There the benchmark asks the kernel itself for the thread's
// CPU time (clock_gettime of CLOCK_THREAD_CPUTIME_ID, to the nanosecond,
// through the 32-bit system call gate); on Windows, in the 64-bit build and
// where that fails, it takes GetThreadTimes.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"

namespace {

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The thread's CPU time from the Linux kernel in ms; false when this build
// cannot ask it.
bool LinuxThreadCpuMs(double& ms) {
#if defined(__i386__)
    struct {
        std::int32_t seconds;
        std::int32_t nanoseconds;
    } time = {};
    constexpr int kClockGettime = 265;  // i386 system call number
    constexpr int kThreadCpuClock = 3;  // CLOCK_THREAD_CPUTIME_ID
    int result = 0;
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "a"(kClockGettime), "b"(kThreadCpuClock), "c"(&time)
                     : "memory");
    if (result != 0) return false;
    ms = 1000.0 * time.seconds + time.nanoseconds / 1e6;
    return true;
#else
    (void)ms;
    return false;
#endif
}

double WindowsThreadCpuMs() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

}  // namespace

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double ThreadCpuMs() {
    static const bool wine = UnderWine();
    double ms = 0;
    if (wine && LinuxThreadCpuMs(ms)) return ms;
    return WindowsThreadCpuMs();
}

const char* ThreadCpuClockName() {
    double ms = 0;
    return UnderWine() && LinuxThreadCpuMs(ms) ? "the Linux thread's CPU clock (ns)"
                                               : "GetThreadTimes (coarse ticks)";
}

double WineServerCpuMs() {
    // The server's scheduler statistics through Wine's drive Z: (the root
    // of the Linux file system); the first field is its run time in ns.
    static const HANDLE statistics = []() -> HANDLE {
        const char* pid = std::getenv("TORVIQ_BENCH_WINESERVER_PID");
        if (!UnderWine() || pid == nullptr || *pid == '\0') return INVALID_HANDLE_VALUE;
        char path[64];
        std::snprintf(path, sizeof path, "Z:\\proc\\%s\\schedstat", pid);
        return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }();
    if (statistics == INVALID_HANDLE_VALUE) return -1;
    char text[128] = {};
    DWORD length = 0;
    SetFilePointer(statistics, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(statistics, text, sizeof text - 1, &length, nullptr) || length == 0) return -1;
    return std::strtod(text, nullptr) / 1e6;
}
