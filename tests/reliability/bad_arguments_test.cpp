// Bad arguments through the real DLL, against torviq-sim: handle 0, null
// pointers, reversed and huge channel ranges, addresses and values beyond
// their byte and word, negative and huge time-outs, ports that do not
// exist. Each case gives its documented result, writes nothing outside
// what it may write (canaries around every output), sends no request where
// none may go out, and leaves the device usable (OpenDeviceTest).
#include <climits>
#include <cstdint>
#include <string>

#include "guarded.h"
#include "healthy_calls.h"
#include "line_checks.h"
#include "module_addresses.h"
#include "module_model.h"

namespace reliability {
namespace {

// Every table's case has a name: gtest shows it instead of the case's bytes,
// and it names the case's test.
template <typename Case, typename = decltype(Case::name)>
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Everything an export may write, each with canaries around it.
struct Outputs {
    Guarded<DeviceInfo> info;
    Guarded<int[130]> values;
    Guarded<int> value;
    Guarded<LineStates> states;

    bool AllUntouched() const {
        return info.Untouched() && values.Untouched() && value.Untouched() && states.Untouched();
    }
};

const DeviceInfo kSettings{0, 0, 0, 0, 0x12, 0x34, 0x56};
const LineStates kOutputLines = {1, 0, 1};

struct Call {
    const char* name;
    int (*run)(TORVIQ_HANDLE device, Outputs& out);
};

// Every export that takes a handle, with usable arguments otherwise.
const Call kHandleCalls[] = {
    {"InitDevice", [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_InitDevice(d, 9600, 0, 500); }},
    {"ReadDeviceAD",
     [](TORVIQ_HANDLE d, Outputs& o) {
         return TORVIQ_ReadDeviceAD(d, kHealthyModule, o.values.value, 0, 0, 3);
     }},
    {"GetDeviceInfo",
     [](TORVIQ_HANDLE d, Outputs& o) {
         return TORVIQ_GetDeviceInfo(d, kHealthyModule, &o.info.value);
     }},
    {"SetDeviceInfo",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_SetDeviceInfo(d, kHealthyModule, &kSettings); }},
    {"WriteDeviceDA",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_WriteDeviceDA(d, kHealthyModule, 800, 2); }},
    {"GetDeviceDAVal",
     [](TORVIQ_HANDLE d, Outputs& o) {
         return TORVIQ_GetDeviceDAVal(d, kHealthyModule, &o.value.value, 2);
     }},
    {"SetDeviceDO",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_SetDeviceDO(d, kHealthyModule, kOutputLines); }},
    {"GetDeviceDO",
     [](TORVIQ_HANDLE d, Outputs& o) {
         return TORVIQ_GetDeviceDO(d, kHealthyModule, o.states.value);
     }},
    {"GetDeviceDI",
     [](TORVIQ_HANDLE d, Outputs& o) {
         return TORVIQ_GetDeviceDI(d, kHealthyModule, o.states.value);
     }},
};

// Every export with a pointer argument, given a null one on a live device.
const Call kNullPointerCalls[] = {
    {"ReadDeviceAD",
     [](TORVIQ_HANDLE d, Outputs&) {
         return TORVIQ_ReadDeviceAD(d, kHealthyModule, nullptr, 0, 0, 3);
     }},
    {"GetDeviceInfo",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_GetDeviceInfo(d, kHealthyModule, nullptr); }},
    {"SetDeviceInfo",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_SetDeviceInfo(d, kHealthyModule, nullptr); }},
    {"GetDeviceDAVal",
     [](TORVIQ_HANDLE d, Outputs&) {
         return TORVIQ_GetDeviceDAVal(d, kHealthyModule, nullptr, 2);
     }},
    {"SetDeviceDO",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_SetDeviceDO(d, kHealthyModule, nullptr); }},
    {"GetDeviceDO",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_GetDeviceDO(d, kHealthyModule, nullptr); }},
    {"GetDeviceDI",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_GetDeviceDI(d, kHealthyModule, nullptr); }},
};

class HandleZero : public OpenDeviceTest, public ::testing::WithParamInterface<Call> {};

// No device to reach: 0 at once, nothing written, nothing sent.
TEST_P(HandleZero, GivesZeroAndWritesNothing) {
    Outputs out;
    EXPECT_EQ(GetParam().run(0, out), 0);
    EXPECT_TRUE(out.AllUntouched());
}

INSTANTIATE_TEST_SUITE_P(Exports, HandleZero, ::testing::ValuesIn(kHandleCalls), CaseName<Call>);

TEST_F(OpenDeviceTest, ReleaseOfHandleZeroGivesOne) {
    EXPECT_EQ(TORVIQ_ReleaseDevice(0), 1);
}

class NullPointer : public OpenDeviceTest, public ::testing::WithParamInterface<Call> {};

// Refused before any I/O: the line stays quiet (checked at the end).
TEST_P(NullPointer, FailsWithoutSendingARequest) {
    Outputs out;
    EXPECT_EQ(GetParam().run(device_, out), RESULT_FAILED);
    EXPECT_TRUE(out.AllUntouched());
}

INSTANTIATE_TEST_SUITE_P(Exports, NullPointer, ::testing::ValuesIn(kNullPointerCalls),
                         CaseName<Call>);

struct RangeCase {
    const char* name;
    int first;
    int last;
    int result;
    int firstChannelSent;  // what a successful read covers: its low bytes
    int count;             // elements written on success
};

const RangeCase kRanges[] = {
    // Reversed: refused before anything is sent (the simulator runs with
    // --strict and would fail the run on a request it cannot take).
    {"FiveToFour", 5, 4, RESULT_FAILED, 0, 0},
    {"ZeroToMinusOne", 0, -1, RESULT_FAILED, 0, 0},
    {"TopToBottom", 123, 0, RESULT_FAILED, 0, 0},
    {"IntMaxToIntMin", INT_MAX, INT_MIN, RESULT_FAILED, 0, 0},
    // More than 124 channels: sent, answered, never valid; the whole
    // answer is taken and nothing is written.
    {"IntMinToIntMax", INT_MIN, INT_MAX, RESULT_FAILED, 0, 0},
    {"Channels125", 0, 124, RESULT_FAILED, 0, 0},
    {"Channels256", 0, 255, RESULT_FAILED, 0, 0},
    // Within 124 channels: the low bytes are sent and exactly the channels
    // of the range are written.
    {"Channels124", 0, 123, RESULT_OK, 0, 124},
    {"MinusOneOnly", -1, -1, RESULT_OK, 255, 1},
    {"AboveByte", 256, 259, RESULT_OK, 0, 4},
    {"TopOfInt", INT_MAX - 1, INT_MAX, RESULT_OK, 254, 2},
    {"BottomOfInt124", INT_MIN, INT_MIN + 123, RESULT_OK, 0, 124},
    {"TopOfInt124", INT_MAX - 123, INT_MAX, RESULT_OK, 132, 124},
};

class ChannelRange : public OpenDeviceTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ChannelRange, GivesItsResultAndWritesOnlyTheRange) {
    const RangeCase& c = GetParam();
    Guarded<int[130]> values;
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device_, kHealthyModule, values.value, 0, c.first, c.last),
              c.result);
    EXPECT_TRUE(values.GuardsIntact());
    for (int k = 0; k < 130; ++k) {
        if (k < c.count) {
            EXPECT_EQ(values.value[k],
                      torviq_sim::AnalogInput(kHealthyModule,
                                              static_cast<std::uint8_t>(c.firstChannelSent + k)))
                << "element " << k;
        } else {
            Guarded<int> untouched;
            EXPECT_EQ(values.value[k], untouched.value) << "element " << k << " was written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, ChannelRange, ::testing::ValuesIn(kRanges), CaseName<RangeCase>);

struct AddressCase {
    const char* name;
    int address;
    bool answered;  // its low byte names a healthy module
};

const AddressCase kAddresses[] = {
    {"Above255", 0x101, true},
    {"MinusTwoFiftyFive", -255, true},
    {"HighBitsOf31", 0x7FFFFF1F, true},
    {"IntMin", INT_MIN, false},
    {"MinusOne", -1, false},
    {"IntMax", INT_MAX, false},
};

class ModuleAddress : public OpenDeviceTest, public ::testing::WithParamInterface<AddressCase> {};

// Only the low byte is sent: a healthy module answers every command with
// its values, an absent one never answers and nothing is written.
TEST_P(ModuleAddress, ReachesTheModuleOfItsLowByte) {
    const AddressCase& c = GetParam();
    if (c.answered) {
        std::string failure;
        EXPECT_EQ(RunEveryCommand(device_, c.address, 7, &failure), 0) << failure;
        return;
    }
    SetReplyTimeout(100);
    Guarded<LineStates> states;
    EXPECT_EQ(TORVIQ_GetDeviceDI(device_, c.address, states.value), RESULT_NO_REPLY);
    EXPECT_TRUE(states.Untouched());
    SetReplyTimeout(kReplyTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ModuleAddress, ::testing::ValuesIn(kAddresses),
                         CaseName<AddressCase>);

struct AnalogOutputCase {
    const char* name;
    int value;
    int channel;
    int readBack;       // the low 16 bits of value
    int channelOfByte;  // the low byte of channel
};

const AnalogOutputCase kAnalogOutputs[] = {
    {"ValueAboveWord", 65536 + 800, 2, 800, 2},  {"ValueMinusOne", -1, 3, 65535, 3},
    {"ValueIntMin", INT_MIN, 4, 0, 4},           {"ValueIntMax", INT_MAX, 5, 65535, 5},
    {"ValueMinusWordHalf", -32768, 6, 32768, 6}, {"Channel258", 1234, 258, 1234, 2},
    {"ChannelMinusOne", 4321, -1, 4321, 255},    {"ChannelIntMin", 999, INT_MIN, 999, 0},
    {"ChannelIntMax", 777, INT_MAX, 777, 255},
};

class AnalogOutput : public OpenDeviceTest,
                     public ::testing::WithParamInterface<AnalogOutputCase> {};

TEST_P(AnalogOutput, KeepsTheLowBitsOfValueAndChannel) {
    const AnalogOutputCase& c = GetParam();
    ASSERT_EQ(TORVIQ_WriteDeviceDA(device_, kHealthyModule, c.value, c.channel), RESULT_OK);
    Guarded<int> value;
    ASSERT_EQ(TORVIQ_GetDeviceDAVal(device_, kHealthyModule, &value.value, c.channelOfByte),
              RESULT_OK);
    EXPECT_EQ(value.value, c.readBack);
    EXPECT_TRUE(value.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Values, AnalogOutput, ::testing::ValuesIn(kAnalogOutputs),
                         CaseName<AnalogOutputCase>);

struct SettingsCase {
    const char* name;
    int byteA, byteB, byteC;
    int readA, readB, readC;  // the low 8 bits of each
};

const SettingsCase kSettingsCases[] = {
    {"AboveByte", 0x1FF, -1, 256, 0xFF, 0xFF, 0x00},
    {"EndsOfInt", INT_MIN, INT_MAX, -256, 0x00, 0xFF, 0x00},
};

class InfoSettings : public OpenDeviceTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(InfoSettings, SendsTheLowByteOfEachSetting) {
    const SettingsCase& c = GetParam();
    Guarded<DeviceInfo> sent;
    sent.value = {1, 2, 3, 4, c.byteA, c.byteB, c.byteC};
    const Guarded<DeviceInfo> copy = sent;
    ASSERT_EQ(TORVIQ_SetDeviceInfo(device_, kHealthyModule, &sent.value), RESULT_OK);
    EXPECT_EQ(std::memcmp(&sent, &copy, sizeof sent), 0) << "the record given was written";
    Guarded<DeviceInfo> read;
    ASSERT_EQ(TORVIQ_GetDeviceInfo(device_, kHealthyModule, &read.value), RESULT_OK);
    EXPECT_EQ(read.value.byteA, c.readA);
    EXPECT_EQ(read.value.byteB, c.readB);
    EXPECT_EQ(read.value.byteC, c.readC);
    EXPECT_TRUE(read.GuardsIntact());
    EXPECT_EQ(read.value.spare, Guarded<DeviceInfo>().value.spare) << "spare was written";
}

INSTANTIATE_TEST_SUITE_P(Settings, InfoSettings, ::testing::ValuesIn(kSettingsCases),
                         CaseName<SettingsCase>);

struct LineEntryCase {
    const char* name;
    int line;
    unsigned char entry;
    std::uint16_t bits;  // the weighted sum modulo 256 per state byte
};

const LineEntryCase kLineEntries[] = {
    {"TwoOnLine0", 0, 2, 0x0002},   {"ThreeOnLine0", 0, 3, 0x0003}, {"TwoOnLine7", 7, 2, 0x0000},
    {"MaxOnLine0", 0, 255, 0x00FF}, {"MaxOnLine8", 8, 255, 0xFF00},
};

class DigitalEntries : public OpenDeviceTest,
                       public ::testing::WithParamInterface<LineEntryCase> {};

TEST_P(DigitalEntries, AreSummedAtTheirLinesWeight) {
    const LineEntryCase& c = GetParam();
    Guarded<LineStates> given;
    std::memset(given.value, 0, sizeof given.value);
    given.value[c.line] = c.entry;
    const Guarded<LineStates> copy = given;
    ASSERT_EQ(TORVIQ_SetDeviceDO(device_, kHealthyModule, given.value), RESULT_OK);
    EXPECT_EQ(std::memcmp(&given, &copy, sizeof given), 0) << "the states given were written";
    Guarded<LineStates> read;
    ASSERT_EQ(TORVIQ_GetDeviceDO(device_, kHealthyModule, read.value), RESULT_OK);
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(read.value[line], (c.bits >> line) & 1u) << "line " << line;
    }
    EXPECT_TRUE(read.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Entries, DigitalEntries, ::testing::ValuesIn(kLineEntries),
                         CaseName<LineEntryCase>);

struct TimeoutCase {
    const char* name;
    int replyTimeoutMs;
};

// Below one step of 10 ms: no exchange can succeed.
const TimeoutCase kShortTimeouts[] = {
    {"Nine", 9}, {"Five", 5}, {"Zero", 0}, {"MinusOne", -1}, {"IntMin", INT_MIN},
};

class ShortTimeout : public OpenDeviceTest, public ::testing::WithParamInterface<TimeoutCase> {};

// Every exchange ends at once: nothing queued after the request
// gives RESULT_NO_REPLY, a reply that is already arriving RESULT_FAILED;
// either way nothing is written. The healthy module's reply then arrives
// late and is taken off the line before the next test.
TEST_P(ShortTimeout, FailsEveryExchangeAtOnce) {
    SetReplyTimeout(GetParam().replyTimeoutMs);
    Guarded<LineStates> states;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TORVIQ_GetDeviceDI(device_, torviq_sim::kSilentModule, states.value),
              RESULT_NO_REPLY);
    const long silentMs = ElapsedMs(start);
    start = std::chrono::steady_clock::now();
    const int result = TORVIQ_GetDeviceDI(device_, kHealthyModule, states.value);
    const long healthyMs = ElapsedMs(start);
    EXPECT_TRUE(result == RESULT_NO_REPLY || result == RESULT_FAILED) << result;
    EXPECT_TRUE(states.Untouched());
    std::printf("time-out %d: silent module %ld ms, healthy module %ld ms\n",
                GetParam().replyTimeoutMs, silentMs, healthyMs);
    EXPECT_LT(silentMs, 2000) << "no wait at all";
    EXPECT_LT(healthyMs, 2000) << "no wait at all";
    EXPECT_TRUE(DrainLine(device_, kReplyTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Timeouts, ShortTimeout, ::testing::ValuesIn(kShortTimeouts),
                         CaseName<TimeoutCase>);

const TimeoutCase kLongTimeouts[] = {
    {"OneBillion", 1000000000},
    {"IntMaxLessOne", INT_MAX - 1},
    {"IntMax", INT_MAX},
};

class LongTimeout : public OpenDeviceTest, public ::testing::WithParamInterface<TimeoutCase> {};

// A huge budget does not wrap round: healthy exchanges succeed as usual.
TEST_P(LongTimeout, LetsEveryCommandSucceed) {
    SetReplyTimeout(GetParam().replyTimeoutMs);
    std::string failure;
    EXPECT_EQ(RunEveryCommand(device_, kHealthyModule, 3, &failure), 0) << failure;
    SetReplyTimeout(kReplyTimeoutMs);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, LongTimeout, ::testing::ValuesIn(kLongTimeouts),
                         CaseName<TimeoutCase>);

TEST_F(OpenDeviceTest, ReservedArgumentsChangeNothing) {
    ASSERT_EQ(TORVIQ_InitDevice(device_, kBaudRate, INT_MIN, kReplyTimeoutMs), 1);
    Guarded<int[130]> values;
    ASSERT_EQ(TORVIQ_ReadDeviceAD(device_, kHealthyModule, values.value, INT_MAX, 10, 11),
              RESULT_OK);
    EXPECT_EQ(values.value[0], torviq_sim::AnalogInput(kHealthyModule, 10));
    EXPECT_EQ(values.value[1], torviq_sim::AnalogInput(kHealthyModule, 11));
    EXPECT_EQ(values.value[2], Guarded<int>().value);
}

struct PortCase {
    const char* name;
    int port;
};

const PortCase kMissingPorts[] = {
    {"Zero", 0}, {"MinusOne", -1}, {"IntMin", INT_MIN}, {"IntMax", INT_MAX}, {"Unmapped", 250},
};

class MissingPort : public ::testing::TestWithParam<PortCase> {};

// A device is made for any number; opening fails; a module call on the
// never-opened device writes nothing and finds no reply.
TEST_P(MissingPort, MakesADeviceThatDoesNotOpen) {
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(GetParam().port);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 0);
    Guarded<LineStates> states;
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, kHealthyModule, states.value), RESULT_NO_REPLY);
    EXPECT_TRUE(states.Untouched());
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
}

INSTANTIATE_TEST_SUITE_P(Ports, MissingPort, ::testing::ValuesIn(kMissingPorts),
                         CaseName<PortCase>);

}  // namespace
}  // namespace reliability

int main(int argc, char** argv) {
    return reliability::RunTalliedTests("bad arguments", argc, argv);
}
