// A handle used as applications misuse it, against the simulated modules:
// values that were never handed out or were taken back, for every export
// that takes a handle; one handle shared by two threads; a release while
// another thread's call waits on a silent module.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "handle_misuse.h"
#include "simulated_line.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

bool HoldsRecordOf(const DeviceInfo& info, int address) {
    const torviq_sim::InfoRecord words = torviq_sim::InitialInfo(static_cast<uint8_t>(address));
    return info.wordA == words.wordA && info.wordB == words.wordB && info.wordC == words.wordC;
}

// Everything a call may write, filled with a pattern beforehand.
struct Outputs {
    DeviceInfo info;
    int values[4];
    int value;
    LineStates states;

    void Fill() { std::memset(this, 0xA7, sizeof *this); }
};

using handle_misuse::junk;
using handle_misuse::JunkBlock;
using handle_misuse::MisusedHandle;

TORVIQ_HANDLE DeviceOnThePort() {
    return TORVIQ_CreateDevice(ComPort());
}

// Every export that takes a handle, with what it returns for one not live.
struct HandleExport {
    const char* name;
    int (*call)(TORVIQ_HANDLE device, Outputs& out);
    int refused;
};
void PrintTo(const HandleExport& theExport, std::ostream* os) {
    *os << theExport.name;
}

const HandleExport kHandleExports[] = {
    {"InitDevice",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_InitDevice(d, kBaudRate, 0, 500); }, 0},
    {"ReleaseDevice", [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_ReleaseDevice(d); }, 1},
    {"ReadDeviceAD",
     [](TORVIQ_HANDLE d, Outputs& o) {
         return TORVIQ_ReadDeviceAD(d, kModule1, o.values, 0, 0, 3);
     },
     RESULT_FAILED},
    {"GetDeviceInfo",
     [](TORVIQ_HANDLE d, Outputs& o) { return TORVIQ_GetDeviceInfo(d, kModule1, &o.info); },
     RESULT_FAILED},
    {"SetDeviceInfo",
     [](TORVIQ_HANDLE d, Outputs& o) { return TORVIQ_SetDeviceInfo(d, kModule1, &o.info); },
     RESULT_FAILED},
    {"WriteDeviceDA",
     [](TORVIQ_HANDLE d, Outputs&) { return TORVIQ_WriteDeviceDA(d, kModule1, 1234, 0); },
     RESULT_FAILED},
    {"GetDeviceDAVal",
     [](TORVIQ_HANDLE d, Outputs& o) { return TORVIQ_GetDeviceDAVal(d, kModule1, &o.value, 0); },
     RESULT_FAILED},
    {"SetDeviceDO",
     [](TORVIQ_HANDLE d, Outputs& o) { return TORVIQ_SetDeviceDO(d, kModule1, o.states); },
     RESULT_FAILED},
    {"GetDeviceDO",
     [](TORVIQ_HANDLE d, Outputs& o) { return TORVIQ_GetDeviceDO(d, kModule1, o.states); },
     RESULT_FAILED},
    {"GetDeviceDI",
     [](TORVIQ_HANDLE d, Outputs& o) { return TORVIQ_GetDeviceDI(d, kModule1, o.states); },
     RESULT_FAILED},
};

class SharedHandle : public SimulatedLine {
protected:
    // Releases the fixture's device, then expects a new one on the port to
    // open and read a module's record: the port was left free and usable.
    void ExpectANewDeviceWorks() {
        if (device_ != 0) {
            EXPECT_EQ(TORVIQ_ReleaseDevice(device_), 1);
        }
        device_ = TORVIQ_CreateDevice(ComPort());
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(TORVIQ_InitDevice(device_, kBaudRate, 0, kReplyTimeoutMs), 1);
        DeviceInfo info{};
        EXPECT_EQ(TORVIQ_GetDeviceInfo(device_, kModule3, &info), RESULT_OK);
        EXPECT_TRUE(HoldsRecordOf(info, kModule3));
    }
};

class MisusedHandleTest
    : public SharedHandle,
      public ::testing::WithParamInterface<std::tuple<MisusedHandle, HandleExport>> {};

TEST_P(MisusedHandleTest, IsRefusedWithoutEffect) {
    const auto& [misused, theExport] = GetParam();
    TORVIQ_HANDLE handle = misused.make();  // while device_ lives: never its address
    ASSERT_NE(handle, device_);
    Outputs out;
    out.Fill();
    Outputs untouched;
    untouched.Fill();
    const JunkBlock junkBefore = junk;

    EXPECT_EQ(theExport.call(handle, out), theExport.refused);

    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << "the caller's variables changed";
    EXPECT_EQ(std::memcmp(&junk, &junkBefore, sizeof junk), 0) << "written through the handle";
    DeviceInfo info{};
    EXPECT_EQ(TORVIQ_GetDeviceInfo(device_, kModule2, &info), RESULT_OK);
    EXPECT_TRUE(HoldsRecordOf(info, kModule2)) << "the live device was disturbed";
    ExpectANewDeviceWorks();
}

INSTANTIATE_TEST_SUITE_P(
    EveryExport, MisusedHandleTest,
    ::testing::Combine(::testing::ValuesIn(handle_misuse::MisusedHandles(DeviceOnThePort)),
                       ::testing::ValuesIn(kHandleExports)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST_F(SharedHandle, TwoThreadsOnOneHandleEachGetTheirOwnModulesReplies) {
    constexpr int kCalls = 1000;
    TORVIQ_HANDLE device = device_;
    auto caller = [device](int address) {
        return handle_misuse::CallsWithoutTheirOwnRecord(device, address, kCalls, HoldsRecordOf);
    };
    std::future<int> first = std::async(std::launch::async, caller, kModule1);
    std::future<int> second = std::async(std::launch::async, caller, kModule2);

    EXPECT_EQ(first.get(), 0) << "calls to module 1 without their own reply";
    EXPECT_EQ(second.get(), 0) << "calls to module 2 without their own reply";
}

TEST_F(SharedHandle, ReleaseDuringACallOnASilentModuleWaitsForItAndFreesThePort) {
    TORVIQ_HANDLE device = device_;
    std::promise<Clock::time_point> calling;
    std::future<std::tuple<int, Clock::time_point>> call =
        std::async(std::launch::async, [device, &calling] {
            LineStates states = {};
            calling.set_value(Clock::now());
            const int result = TORVIQ_GetDeviceDI(device, kSilent, states);
            return std::make_tuple(result, Clock::now());
        });
    const Clock::time_point start = calling.get_future().get();
    // Well inside the call's reply time-out: the call is waiting on the line.
    simulator_line::PauseMs(kReplyTimeoutMs / 5);

    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    // The call waits at least its time-out, so a release that waited for it
    // cannot return before then. (The call's own end cannot be ordered
    // against the release's: both threads run on once the lock is free.)
    EXPECT_GE(ElapsedMs(start), kReplyTimeoutMs) << "the release did not wait for the call";
    device_ = 0;

    const auto [result, callEnded] = call.get();
    EXPECT_NE(result, RESULT_OK);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(callEnded - start).count(),
              kReplyTimeoutMs)
        << "the call did not wait its time-out";
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, kModule1, states), RESULT_FAILED);
    ExpectANewDeviceWorks();
}

}  // namespace
}  // namespace e2e
