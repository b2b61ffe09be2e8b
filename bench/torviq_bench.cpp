// Exchange times of every module command through torviq_dll.dll, against a
// module on a paced line (torviq-sim --pace), at 9600 and 115200 baud, next
// to the line's own time for request and reply and to a plain blocking
// Win32 client. Prints figures only; it checks nothing.
//   torviq_bench --port N [--calls C]
// Natively (scripts/bench --native) the same program measures
// libtorviq_dll.so, with a blocking read() client in C as the reference.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "heap_counter.h"
#include "reference_client.h"
#include "torviq_dll.h"

namespace {

constexpr int kModule = 1;
constexpr int kReplyTimeoutMs = 1000;
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

struct Command {
    const char* name;
    std::vector<std::uint8_t> requestBody;  // head to payload; checksum and tail added
    int replyLength;
    std::function<int(TORVIQ_HANDLE)> call;
};

// The request frame as the reference client builds it by hand.
std::vector<std::uint8_t> Frame(std::vector<std::uint8_t> body) {
    unsigned sum = 0;
    for (std::uint8_t byte : body) sum += byte;
    body.push_back(static_cast<std::uint8_t>(sum + 0x24));
    body.push_back(0x24);
    return body;
}

std::vector<Command> Commands() {
    static int values[124];
    static DeviceInfo info;
    static LineStates lines;
    static int value;
    const std::uint8_t m = kModule;
    return {
        {"GetDeviceInfo",
         {0xA5, m, 6, 0x00},
         15,
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceInfo(d, kModule, &info); }},
        {"SetDeviceInfo",
         {0xA5, m, 9, 0x01, 1, 0x80, 0xFF},
         6,
         [](TORVIQ_HANDLE d) {
             const DeviceInfo settings{0, 0, 0, 0, 1, 0x80, 0xFF};
             return TORVIQ_SetDeviceInfo(d, kModule, &settings);
         }},
        {"GetDeviceDO",
         {0xA5, m, 6, 0x10},
         8,
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDO(d, kModule, lines); }},
        {"SetDeviceDO",
         {0xA5, m, 8, 0x11, 0, 0},
         6,
         [](TORVIQ_HANDLE d) {
             const LineStates clear = {};
             return TORVIQ_SetDeviceDO(d, kModule, clear);
         }},
        {"GetDeviceDI",
         {0xA5, m, 6, 0x21},
         8,
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDI(d, kModule, lines); }},
        {"GetDeviceDAVal",
         {0xA5, m, 7, 0x30, 2},
         8,
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDAVal(d, kModule, &value, 2); }},
        {"WriteDeviceDA",
         {0xA5, m, 9, 0x31, 2, 0x20, 0x03},
         6,
         [](TORVIQ_HANDLE d) { return TORVIQ_WriteDeviceDA(d, kModule, 800, 2); }},
        {"ReadDeviceAD-8",
         {0xA5, m, 8, 0x60, 0, 7},
         2 * 8 + 7,
         [](TORVIQ_HANDLE d) { return TORVIQ_ReadDeviceAD(d, kModule, values, 0, 0, 7); }},
        {"ReadDeviceAD-124",
         {0xA5, m, 8, 0x60, 0, 123},
         2 * 124 + 7,
         [](TORVIQ_HANDLE d) { return TORVIQ_ReadDeviceAD(d, kModule, values, 0, 0, 123); }},
    };
}

// The physical floor: the request's and the reply's time on the wire. No
// client can finish an exchange sooner.
double WireMs(int requestLength, int replyLength, int baudRate) {
    return 1000.0 * kBitsPerByte * (requestLength + replyLength) / baudRate;
}

struct Times {
    double minimum = 0, median = 0, maximum = 0;
    int failures = 0;
};

Times Summarise(std::vector<double> samples, int failures) {
    Times t;
    t.failures = failures;
    if (samples.empty()) return t;
    std::sort(samples.begin(), samples.end());
    t.minimum = samples.front();
    t.median = samples[samples.size() / 2];
    t.maximum = samples.back();
    return t;
}

struct OursResult {
    Times times;
    double cpuMsPerExchange = 0;
    double allocationsPerCall = 0;
};

OursResult MeasureOurs(TORVIQ_HANDLE device, const Command& command, int calls) {
    std::vector<double> samples;
    // Where the heap counter sees the whole process (POSIX), the loop itself
    // must not allocate.
    samples.reserve(static_cast<std::size_t>(calls));
    int failures = 0;
    const double cpuStart = ThreadCpuMs();
    const std::uint64_t allocationsStart = HeapAllocationCount();
    for (int i = 0; i < calls; ++i) {
        const double start = NowMs();
        const int result = command.call(device);
        const double elapsed = NowMs() - start;
        if (result == RESULT_OK) {
            samples.push_back(elapsed);
        } else {
            ++failures;
        }
    }
    OursResult r;
    r.cpuMsPerExchange = (ThreadCpuMs() - cpuStart) / calls;
    r.allocationsPerCall = static_cast<double>(HeapAllocationCount() - allocationsStart) / calls;
    r.times = Summarise(samples, failures);
    return r;
}

struct ReferenceResult {
    Times times;
    double cpuMsPerExchange = 0;
};

ReferenceResult MeasureReference(ReferenceClient& client, const Command& command, int calls) {
    const std::vector<std::uint8_t> request = Frame(command.requestBody);
    std::vector<double> samples;
    int failures = 0;
    const double cpuStart = ThreadCpuMs();
    for (int i = 0; i < calls; ++i) {
        const double start = NowMs();
        const bool ok = client.Exchange(request, command.replyLength);
        const double elapsed = NowMs() - start;
        if (ok) {
            samples.push_back(elapsed);
        } else {
            ++failures;
        }
    }
    ReferenceResult r;
    r.cpuMsPerExchange = (ThreadCpuMs() - cpuStart) / calls;
    r.times = Summarise(samples, failures);
    return r;
}

int ArgumentAfter(int argc, char** argv, const char* option, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return std::atoi(argv[i + 1]);
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = ArgumentAfter(argc, argv, "--port", 0);
    const int calls = ArgumentAfter(argc, argv, "--calls", 200);
    if (port <= 0 || calls <= 0) {
        std::fprintf(stderr, "usage: torviq_bench --port N [--calls C]\n");
        return 2;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n alone, for scripts
#endif
    const std::vector<Command> commands = Commands();
    const int bauds[] = {9600, 115200};
    int broken = 0;
    std::printf("torviq_bench: %d calls per command and baud rate, module %d, COM%d\n", calls,
                kModule, port);
    if (InstallHeapCounter() == 0) {
        std::fprintf(stderr, "the heap counter found no allocation imports\n");
    }
    for (int baud : bauds) {
        std::vector<OursResult> ours;
        {
            // Creating a device allocates it: the counter's own check.
            const std::uint64_t before = HeapAllocationCount();
            TORVIQ_HANDLE device = TORVIQ_CreateDevice(port);
            std::printf("heap counter check: TORVIQ_CreateDevice made %llu allocation(s)\n",
                        static_cast<unsigned long long>(HeapAllocationCount() - before));
            if (device == 0 || TORVIQ_InitDevice(device, baud, 0, kReplyTimeoutMs) != 1) {
                std::fprintf(stderr, "COM%d could not be opened\n", port);
                return 1;
            }
            for (const Command& command : commands) {
                ours.push_back(MeasureOurs(device, command, calls));
            }
            TORVIQ_ReleaseDevice(device);
        }
        std::vector<ReferenceResult> reference;
        {
            ReferenceClient client(port, baud);
            if (!client.IsOpen()) {
                std::fprintf(stderr, "the reference client could not open COM%d\n", port);
                return 1;
            }
            for (const Command& command : commands) {
                reference.push_back(MeasureReference(client, command, calls));
            }
        }
        std::printf("\n%d baud (times in ms: min / median / max)\n", baud);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const Command& c = commands[i];
            const OursResult& o = ours[i];
            const Times& r = reference[i].times;
            const double wire =
                WireMs(static_cast<int>(c.requestBody.size()) + 2, c.replyLength, baud);
            std::printf(
                "%-17s ours %7.2f / %7.2f / %7.2f  wire %6.2f  reference %7.2f / %7.2f / "
                "%7.2f  cpu %.3f ms/exchange (reference %.3f)  heap allocations %.2f/call  "
                "failures %d+%d\n",
                c.name, o.times.minimum, o.times.median, o.times.maximum, wire, r.minimum, r.median,
                r.maximum, o.cpuMsPerExchange, reference[i].cpuMsPerExchange, o.allocationsPerCall,
                o.times.failures, r.failures);
            std::printf("%s %d baud ours/wire %.2fx\n", c.name, baud, o.times.median / wire);
            std::printf("%s %d baud ours/reference %.2fx\n", c.name, baud,
                        r.median > 0 ? o.times.median / r.median : 0.0);
            broken += o.times.failures + r.failures;
        }
    }
    // Figures only; a non-zero status says that exchanges failed.
    return broken == 0 ? 0 : 1;
}
