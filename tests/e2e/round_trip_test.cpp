// Every export of the DLL against healthy simulated modules: what is set is
// read back, and what is read is what the modules are documented to hold.
// The simulator runs with --strict, so a request frame it cannot take (bad
// framing, checksum, length or command) fails the test run as well.
#include <algorithm>
#include <cstring>
#include <vector>

#include "simulated_line.h"

namespace e2e {
namespace {

using torviq_sim::AnalogInput;
using torviq_sim::DigitalInputs;
using torviq_sim::InitialInfo;

void ExpectLines(const LineStates states, uint16_t bits) {
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(states[line], (bits >> line) & 1) << "line " << line;
    }
}

class RoundTrip : public SimulatedLine {};

// --- The eight module commands, each with a reply that proves its request.

TEST_F(RoundTrip, InfoSettingsAreSetAndReadBack) {
    struct Case {
        int byteA, byteB, byteC;
        int readA, readB, readC;
    };
    const Case cases[] = {
        {0x10, 0x20, 0x30, 0x10, 0x20, 0x30},
        {0x1FF, -1, 256, 0xFF, 0xFF, 0x00},  // only the low 8 bits are sent
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The four other fields hold values that must not reach the module.
        const DeviceInfo sent{-1, -2, -3, -4, c.byteA, c.byteB, c.byteC};
        DeviceInfo copy = sent;
        ASSERT_EQ(TORVIQ_SetDeviceInfo(device_, kModule2, &sent), RESULT_OK);
        EXPECT_EQ(std::memcmp(&copy, &sent, sizeof sent), 0) << "the record was written";

        DeviceInfo read{0, 0, 12345, 0, 0, 0, 0};
        ASSERT_EQ(TORVIQ_GetDeviceInfo(device_, kModule2, &read), RESULT_OK);
        const torviq_sim::InfoRecord words = InitialInfo(kModule2);
        EXPECT_EQ(read.wordA, words.wordA);
        EXPECT_EQ(read.wordB, words.wordB);
        EXPECT_EQ(read.spare, 12345) << "spare must never be written";
        EXPECT_EQ(read.wordC, words.wordC);  // above 32767: never negative
        EXPECT_EQ(read.byteA, c.readA);
        EXPECT_EQ(read.byteB, c.readB);
        EXPECT_EQ(read.byteC, c.readC);
    }
}

TEST_F(RoundTrip, AnalogOutputsAreSetAndReadBackPerChannel) {
    struct Case {
        int channel, value;
        int readChannel, readValue;
    };
    const Case cases[] = {
        {2, 800, 2, 800},        {0, 65535, 0, 65535},  {255, -1, 255, 65535},
        {7, 65536, 7, 0},        {8, -32768, 8, 32768}, {258, 4660, 2, 4660},  // 258 -> 2
        {9, 0x12345, 9, 0x2345},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(TORVIQ_WriteDeviceDA(device_, kModule1, c.value, c.channel), RESULT_OK);
    }
    for (const Case& c : cases) {
        if (c.channel == 2) continue;  // overwritten through channel 258
        int value = -1;
        ASSERT_EQ(TORVIQ_GetDeviceDAVal(device_, kModule1, &value, c.readChannel), RESULT_OK);
        EXPECT_EQ(value, c.readValue) << "channel " << c.readChannel;
    }
    int value = -1;
    ASSERT_EQ(TORVIQ_GetDeviceDAVal(device_, kModule1, &value, 2), RESULT_OK);
    EXPECT_EQ(value, 4660);
    // Another module's channel is its own.
    ASSERT_EQ(TORVIQ_GetDeviceDAVal(device_, kModule3, &value, 9), RESULT_OK);
    EXPECT_EQ(value, 0);
}

TEST_F(RoundTrip, DigitalOutputsAreSetAndReadBack) {
    struct Case {
        const char* name;
        std::vector<unsigned char> entries;  // the first entries; the rest 0
        uint16_t bits;
    };
    const Case cases[] = {
        {"worked example", {1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0x8085},
        {"all set", std::vector<unsigned char>(16, 1), 0xFFFF},
        {"all clear", {}, 0x0000},
        {"2 for line 0 sets line 1", {2}, 0x0002},
        {"3 for line 0 sets lines 0 and 1", {3}, 0x0003},
        {"2 for line 7 adds nothing", {0, 0, 0, 0, 0, 0, 0, 2}, 0x0000},
        {"255 for line 0 sets lines 0-7", {255}, 0x00FF},
        {"line 8 alone", {0, 0, 0, 0, 0, 0, 0, 0, 1}, 0x0100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineStates sent = {0};
        std::copy(c.entries.begin(), c.entries.end(), sent);
        LineStates copy;
        std::memcpy(copy, sent, sizeof sent);
        ASSERT_EQ(TORVIQ_SetDeviceDO(device_, kModule2, sent), RESULT_OK);
        EXPECT_EQ(std::memcmp(copy, sent, sizeof sent), 0) << "states were written";

        LineStates read;
        std::memset(read, 0x77, sizeof read);
        ASSERT_EQ(TORVIQ_GetDeviceDO(device_, kModule2, read), RESULT_OK);
        ExpectLines(read, c.bits);
    }
}

TEST_F(RoundTrip, DigitalInputsFollowTheModulesPattern) {
    struct Case {
        int address;
        uint8_t module;
    };
    // 0x103 is sent as its low byte: module 0x03.
    for (Case c : {Case{kModule1, 0x01}, Case{kModule2, 0x02}, Case{kLastHealthy, 0x1F},
                   Case{0x103, 0x03}}) {
        LineStates states;
        std::memset(states, 0x77, sizeof states);
        ASSERT_EQ(TORVIQ_GetDeviceDI(device_, c.address, states), RESULT_OK) << c.address;
        ExpectLines(states, DigitalInputs(c.module));
    }
}

TEST_F(RoundTrip, AnalogInputRangesReadEveryChannel) {
    struct Case {
        int address, first, last;
    };
    const Case cases[] = {
        {kModule1, 0, 7}, {kModule2, 255, 255}, {kModule3, 0, 123}, {kLastHealthy, 100, 223}};
    for (const Case& c : cases) {
        const int count = c.last - c.first + 1;
        // One element more than the range: it must stay as it was.
        std::vector<int> values(static_cast<size_t>(count) + 1, -7);
        ASSERT_EQ(TORVIQ_ReadDeviceAD(device_, c.address, values.data(), 98765, c.first, c.last),
                  RESULT_OK)
            << c.first << ".." << c.last;
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(values[k], AnalogInput(static_cast<uint8_t>(c.address),
                                             static_cast<uint8_t>(c.first + k)))
                << "channel " << c.first + k;
        }
        EXPECT_EQ(values[count], -7) << "written past the range";
    }
}

// --- The exports around the module commands.

TEST(DeviceLifecycle, OpensTheSimulatedPortOnlyOnce) {
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(ComPort());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
    // A repeat on the open device keeps the port and replaces the settings.
    EXPECT_EQ(TORVIQ_InitDevice(device, 19200, 7, 1000), 1);
    LineStates states;
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, kModule1, states), RESULT_OK);
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    EXPECT_EQ(TORVIQ_ReleaseDevice(0), 1);
}

// One port, one device of a process: a second one is refused (Wine ignores
// the share mode that Windows enforces) and takes none of the first one's
// replies; once the first is released it opens.
TEST(DeviceLifecycle, ASecondDeviceOnAPortInUseIsRefused) {
    TORVIQ_HANDLE first = TORVIQ_CreateDevice(ComPort());
    TORVIQ_HANDLE second = TORVIQ_CreateDevice(ComPort());
    ASSERT_EQ(TORVIQ_InitDevice(first, kBaudRate, 0, kReplyTimeoutMs), 1);
    EXPECT_EQ(TORVIQ_InitDevice(second, kBaudRate, 0, kReplyTimeoutMs), 0);
    LineStates states;
    EXPECT_EQ(TORVIQ_GetDeviceDI(first, kModule1, states), RESULT_OK);
    EXPECT_EQ(TORVIQ_ReleaseDevice(first), 1);
    EXPECT_EQ(TORVIQ_InitDevice(second, kBaudRate, 0, kReplyTimeoutMs), 1);
    EXPECT_EQ(TORVIQ_GetDeviceDI(second, kModule1, states), RESULT_OK);
    EXPECT_EQ(TORVIQ_ReleaseDevice(second), 1);
}

TEST(DeviceLifecycle, PortWithoutAnythingBehindItDoesNotOpen) {
    // No test publishes COM ports above 90.
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(97);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 0);
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
}

// Only reads the registry: the Wine tests of the port list write values of
// their own to the same key, possibly at the same time.
TEST(ComList, ListsThePortsOfTheSystem) {
    int count = -1;
    unsigned char ports[256];
    std::memset(ports, 0xEE, sizeof ports);
    EXPECT_EQ(TORVIQ_GetCOMList(&count, ports), 1);
    ASSERT_GE(count, 1) << "Wine lists at least COM1";
    ASSERT_LT(count, 256);
    for (int i = 0; i < count; ++i) EXPECT_GE(ports[i], 1) << "entry " << i;
    EXPECT_EQ(ports[count], 0xEE) << "written past the count";
}

TEST(PowerOnExports, DoNothingAndReturnOne) {
    EXPECT_EQ(TORVIQ_GetPowerOnValueDA(1, 2, 3, 4), 1);
    EXPECT_EQ(TORVIQ_GetPowerOnValueDO(1, 2, 3), 1);
    EXPECT_EQ(TORVIQ_SetPowerOnValueDA(0, -1, 0x7FFFFFFF, 5), 1);
    EXPECT_EQ(TORVIQ_SetPowerOnValueDO(0, -1, 9), 1);
}

}  // namespace
}  // namespace e2e
