/*
 * Builds the table that pairs each library call with the bytes and reply length of the same
 * exchange, and works out its time on the wire. Frame completes each request body with its
 * checksum and tail. The calls are lambdas without captures, as a plain function pointer requires,
 * so their results go to variables at namespace scope.
 */
#include "bench_commands.h"

namespace {

constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

// The request frame as a hand-written client builds it.
std::vector<std::uint8_t> Frame(std::vector<std::uint8_t> body) {
    unsigned sum = 0;
    for (std::uint8_t byte : body) sum += byte;
    // The tail counts towards the checksum, cut to its low byte: A5 01 06 00 sums to AC, and
    // adding 24 gives D0. The body's third byte must already state the finished frame's size, here
    // 6.
    body.push_back(static_cast<std::uint8_t>(sum + 0x24));
    body.push_back(0x24);
    return body;
}

// What the library's calls write into; the benchmark never reads it.
int values[124];
DeviceInfo info;
LineStates lines;
int value;

}  // namespace

// Both forms of an entry must stay in step: 800 is 0x0320, sent low byte first as 20 03. An AD
// reply takes two bytes a channel plus 7, so channels 0 to 123 give 255 bytes.
std::vector<Command> Commands() {
    const std::uint8_t m = kModule;
    return {
        {"GetDeviceInfo", Frame({0xA5, m, 6, 0x00}), 15,
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceInfo(d, kModule, &info); }},
        {"SetDeviceInfo", Frame({0xA5, m, 9, 0x01, 1, 0x80, 0xFF}), 6,
         [](TORVIQ_HANDLE d) {
             const DeviceInfo settings{0, 0, 0, 0, 1, 0x80, 0xFF};
             return TORVIQ_SetDeviceInfo(d, kModule, &settings);
         }},
        {"GetDeviceDO", Frame({0xA5, m, 6, 0x10}), 8,
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDO(d, kModule, lines); }},
        {"SetDeviceDO", Frame({0xA5, m, 8, 0x11, 0, 0}), 6,
         [](TORVIQ_HANDLE d) {
             const LineStates clear = {};
             return TORVIQ_SetDeviceDO(d, kModule, clear);
         }},
        {"GetDeviceDI", Frame({0xA5, m, 6, 0x21}), 8,
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDI(d, kModule, lines); }},
        {"GetDeviceDAVal", Frame({0xA5, m, 7, 0x30, 2}), 8,
         [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDAVal(d, kModule, &value, 2); }},
        {"WriteDeviceDA", Frame({0xA5, m, 9, 0x31, 2, 0x20, 0x03}), 6,
         [](TORVIQ_HANDLE d) { return TORVIQ_WriteDeviceDA(d, kModule, 800, 2); }},
        {"ReadDeviceAD-8", Frame({0xA5, m, 8, 0x60, 0, 7}), 2 * 8 + 7,
         [](TORVIQ_HANDLE d) { return TORVIQ_ReadDeviceAD(d, kModule, values, 0, 0, 7); }},
        {"ReadDeviceAD-124", Frame({0xA5, m, 8, 0x60, 0, 123}), 2 * 124 + 7,
         [](TORVIQ_HANDLE d) { return TORVIQ_ReadDeviceAD(d, kModule, values, 0, 0, 123); }},
    };
}

// GetDeviceInfo sends 6 bytes and receives 15: 210 bits, or 21.875 ms at 9600 baud.
double WireMs(const Command& command, int baudRate) {
    const auto bytes = static_cast<double>(command.request.size()) + command.replyLength;
    return 1000.0 * kBitsPerByte * bytes / baudRate;
}
