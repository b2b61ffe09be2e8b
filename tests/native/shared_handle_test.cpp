// A handle used as applications misuse it: values that were never handed out
// or were taken back, one handle shared by several threads, a release while
// other threads' calls wait for the device, and a call from a callback amid
// a call on the same thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform_test.h"
#include "frame.h"
#include "handle_misuse.h"
#include "module_calls.h"
#include "torviq_dll.h"

using ::testing::Combine;
using ::testing::IsEmpty;
using ::testing::ValuesIn;

namespace {

constexpr int kPort = 3;

// A module that answers every whole GetDeviceInfo request on the port with a
// record of its own: words 1000 + address, 2000 + address, 3000 + address.
void AnswerInfoRequests(fake::Port& port) {
    port.onWrite = [](fake::Port& line) {
        const std::vector<BYTE>& out = line.written;
        if (out.size() < 6 || out[out.size() - 6] != 0xA5 || out[out.size() - 3] != 0x00) return;
        const BYTE address = out[out.size() - 5];
        torviq_sim::Bytes record;
        for (int word = 1; word <= 3; ++word) {
            const int value = 1000 * word + address;
            record.push_back(static_cast<BYTE>(value & 0xFF));
            record.push_back(static_cast<BYTE>(value >> 8));
        }
        record.insert(record.end(), {0x11, 0x22, 0x33});
        line.Queue(torviq_sim::MakeReply(address, torviq_sim::kGetInfo, record));
    };
}

bool HoldsRecordOf(const DeviceInfo& info, int address) {
    return info.wordA == 1000 + address && info.wordB == 2000 + address &&
           info.wordC == 3000 + address;
}

class SharedHandleTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(kPort);
    }
    void TearDown() override {
        port->onWrite = nullptr;
        for (TORVIQ_HANDLE device : devices) TORVIQ_ReleaseDevice(device);
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        FakePlatformTest::TearDown();
    }

    TORVIQ_HANDLE Create() {
        TORVIQ_HANDLE device = TORVIQ_CreateDevice(kPort);
        EXPECT_NE(device, nullptr);
        devices.push_back(device);
        return device;
    }
    // A device on the port, open, with the record module answering.
    TORVIQ_HANDLE Open(int replyTimeoutMs = 1000) {
        TORVIQ_HANDLE device = Create();
        EXPECT_EQ(TORVIQ_InitDevice(device, 9600, 0, replyTimeoutMs), 1);
        return device;
    }
    void ExpectRecordOf(TORVIQ_HANDLE device, int address) {
        AnswerInfoRequests(*port);
        DeviceInfo info{};
        EXPECT_EQ(TORVIQ_GetDeviceInfo(device, address, &info), RESULT_OK);
        EXPECT_TRUE(HoldsRecordOf(info, address));
    }

    fake::Port* port = nullptr;
    std::vector<TORVIQ_HANDLE> devices;
};

// ---- Handles that are not live ----------------------------------------

using handle_misuse::junk;
using handle_misuse::JunkBlock;
using handle_misuse::MisusedHandle;

// A device opened on the port, so that the released handles were open.
TORVIQ_HANDLE OpenedDevice() {
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(kPort);
    TORVIQ_InitDevice(device, 9600, 0, 1000);
    return device;
}

// Every export that takes a handle, with what it returns for one not live.
struct HandleExport {
    const char* name;
    std::function<int(TORVIQ_HANDLE, module_calls::CallerVariables&)> call;
    int refused;
};

void PrintTo(const HandleExport& theExport, std::ostream* os) {
    *os << theExport.name;
}

std::vector<HandleExport> HandleExports() {
    std::vector<HandleExport> exports = {
        {"InitDevice", [](TORVIQ_HANDLE d, auto&) { return TORVIQ_InitDevice(d, 9600, 0, 1000); },
         0},
        {"ReleaseDevice", [](TORVIQ_HANDLE d, auto&) { return TORVIQ_ReleaseDevice(d); }, 1},
    };
    for (const module_calls::ModuleCall& call : module_calls::ModuleCalls()) {
        exports.push_back({call.name,
                           [call](TORVIQ_HANDLE d, module_calls::CallerVariables& v) {
                               return call.call(d, 1, v);
                           },
                           RESULT_FAILED});
    }
    return exports;
}

class MisusedHandleTest
    : public SharedHandleTest,
      public ::testing::WithParamInterface<std::tuple<MisusedHandle, HandleExport>> {};

TEST_P(MisusedHandleTest, IsRefusedWithoutEffectAndTheLiveDeviceStillWorks) {
    const auto& [misused, theExport] = GetParam();
    // Created first, so that the released handles cannot be its address.
    TORVIQ_HANDLE live = Create();
    TORVIQ_HANDLE handle = misused.make();
    ASSERT_NE(handle, live);
    const std::size_t callsBefore = fake::Calls().size();
    module_calls::CallerVariables variables;
    variables.FillWithCanary();
    const module_calls::CallerVariables untouched = variables;
    const JunkBlock junkBefore = junk;

    EXPECT_EQ(theExport.call(handle, variables), theExport.refused);

    EXPECT_EQ(variables, untouched);
    EXPECT_EQ(std::memcmp(&junk, &junkBefore, sizeof junk), 0) << "written through the handle";
    EXPECT_EQ(fake::Calls().size(), callsBefore);
    EXPECT_EQ(fake::LocksHeld(), 0);
    ASSERT_EQ(TORVIQ_InitDevice(live, 9600, 0, 1000), 1);
    ExpectRecordOf(live, 7);
    // The live device is untouched by a second try, too.
    EXPECT_EQ(theExport.call(handle, variables), theExport.refused);
    ExpectRecordOf(live, 8);
}

INSTANTIATE_TEST_SUITE_P(EveryExport, MisusedHandleTest,
                         Combine(ValuesIn(handle_misuse::MisusedHandles(OpenedDevice)),
                                 ValuesIn(HandleExports())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST_F(SharedHandleTest, ReleasingAHandleTwiceLeavesANewDeviceOnThePortAlone) {
    TORVIQ_HANDLE first = Open();
    EXPECT_EQ(TORVIQ_ReleaseDevice(first), 1);
    devices.clear();
    TORVIQ_HANDLE second = Open();
    ASSERT_NE(second, first) << "the released handle was handed out again";
    EXPECT_EQ(TORVIQ_ReleaseDevice(first), 1);
    ExpectRecordOf(second, 4);
}

TEST_F(SharedHandleTest, ManyLiveDevicesAreEachFoundUntilReleased) {
    // Enough to make the set of live handles grow several times.
    std::vector<TORVIQ_HANDLE> many;
    for (int i = 0; i < 100; ++i) many.push_back(TORVIQ_CreateDevice(kPort));
    for (std::size_t i = 0; i < many.size(); i += 2) EXPECT_EQ(TORVIQ_ReleaseDevice(many[i]), 1);
    for (std::size_t i = 0; i < many.size(); ++i) {
        // An open port answers 1; a refused handle 0. Each odd one opens and
        // closes the port in turn.
        const int opened = TORVIQ_InitDevice(many[i], 9600, 0, 1000);
        EXPECT_EQ(opened, i % 2 == 1 ? 1 : 0) << "device " << i;
        if (i % 2 == 1) {
            EXPECT_EQ(TORVIQ_ReleaseDevice(many[i]), 1);
        }
    }
    EXPECT_EQ(fake::OpenHandleCount(), 0);
}

// ---- One handle, several threads ----------------------------------------

TEST_F(SharedHandleTest, TwoThreadsOnOneHandleEachGetTheirOwnModulesReplies) {
    TORVIQ_HANDLE device = Open();
    AnswerInfoRequests(*port);
    constexpr int kCalls = 1000;
    auto caller = [device](int address) {
        return handle_misuse::CallsWithoutTheirOwnRecord(device, address, kCalls, HoldsRecordOf);
    };
    std::future<int> first = std::async(std::launch::async, caller, 1);
    std::future<int> second = std::async(std::launch::async, caller, 2);

    EXPECT_EQ(first.get(), 0) << "calls to module 1 without their own reply";
    EXPECT_EQ(second.get(), 0) << "calls to module 2 without their own reply";
}

TEST_F(SharedHandleTest, ACallWaitingOnOnePortHoldsUpNoOtherDevice) {
    TORVIQ_HANDLE waiting = Open(500);  // nothing answers on this port
    fake::Port& otherPort = fake::AddComPort(kPort + 1);
    AnswerInfoRequests(otherPort);
    std::promise<void> paused;
    std::promise<void> resume;
    std::atomic<bool> stillPaused{false};
    fake::PauseNextWait([&] {
        stillPaused = true;
        paused.set_value();
        // Bounded, so that a library that makes the others wait fails
        // instead of hanging.
        resume.get_future().wait_for(std::chrono::seconds(10));
        stillPaused = false;
    });
    std::future<int> call = std::async(std::launch::async, [waiting] {
        LineStates states = {};
        return TORVIQ_GetDeviceDI(waiting, 1, states);
    });
    paused.get_future().wait();

    TORVIQ_HANDLE other = TORVIQ_CreateDevice(kPort + 1);
    devices.push_back(other);
    ASSERT_EQ(TORVIQ_InitDevice(other, 9600, 0, 1000), 1);
    DeviceInfo info{};
    EXPECT_EQ(TORVIQ_GetDeviceInfo(other, 6, &info), RESULT_OK);
    EXPECT_TRUE(HoldsRecordOf(info, 6));
    EXPECT_EQ(TORVIQ_ReleaseDevice(TORVIQ_CreateDevice(kPort + 2)), 1);
    EXPECT_TRUE(stillPaused) << "the other device's calls waited for the paused call";

    resume.set_value();
    EXPECT_EQ(call.get(), RESULT_NO_REPLY);
}

TEST_F(SharedHandleTest, ReleaseDuringACallWaitsForItThenRefusesLaterCalls) {
    TORVIQ_HANDLE device = Open(500);  // nothing answers: the call waits on the line
    std::promise<void> waiting;
    std::atomic<bool> releaseStarted{false};
    fake::PauseNextWait([&] {
        waiting.set_value();
        while (!releaseStarted) std::this_thread::yield();
        // Room for a release that does not wait to close the port now.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    std::future<int> call = std::async(std::launch::async, [device] {
        LineStates states = {};
        return TORVIQ_GetDeviceDI(device, 1, states);
    });
    waiting.get_future().wait();

    releaseStarted = true;
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    devices.clear();

    EXPECT_EQ(call.get(), RESULT_NO_REPLY);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    // The call's exchange ended before the release closed anything.
    const std::vector<std::string> names = fake::CallNames();
    const auto firstClose = std::find(names.begin(), names.end(), "CloseHandle");
    EXPECT_TRUE(std::all_of(firstClose, names.end(),
                            [](const std::string& name) { return name == "CloseHandle"; }));
    EXPECT_EQ(std::count(names.begin(), names.end(), "CloseHandle"), 1);

    const std::size_t callsBefore = fake::Calls().size();
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_FAILED);
    EXPECT_EQ(fake::Calls().size(), callsBefore);
    ExpectRecordOf(Open(), 5);
}

// ---- Queued calls and the release ------------------------------------

using namespace std::chrono_literals;

// Room for threads just started to reach the device's queue.
constexpr auto kQueueingTime = 50ms;

// A GetDeviceDI on `device` held in the middle of its exchange, on a line
// that does not answer it, until Resume().
class HeldCall {
public:
    explicit HeldCall(TORVIQ_HANDLE device) {
        std::promise<void> paused;
        std::future<void> pausedNow = paused.get_future();
        std::shared_future<void> resumed = resume.get_future().share();
        fake::PauseNextWait(
            [paused = std::make_shared<std::promise<void>>(std::move(paused)), resumed] {
                paused->set_value();
                // Bounded, so that a library that waits for the held call fails
                // instead of hanging.
                resumed.wait_for(10s);
            });
        result = std::async(std::launch::async, [device] {
            LineStates states = {};
            return TORVIQ_GetDeviceDI(device, 1, states);
        });
        pausedNow.wait();
    }
    ~HeldCall() { Resume(); }
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

    void Resume() {
        if (resumed) return;
        resumed = true;
        resume.set_value();
    }
    int Result() {
        Resume();
        return result.get();
    }

private:
    std::promise<void> resume;
    bool resumed = false;
    std::future<int> result;
};

bool ReadyWithin(const std::future<int>& future, std::chrono::milliseconds bound) {
    return future.wait_for(bound) == std::future_status::ready;
}

TEST_F(SharedHandleTest, ReleaseRefusesTheQueuedCallsAtOnceAndSendsNothingForThem) {
    TORVIQ_HANDLE device = Open(500);
    AnswerInfoRequests(*port);
    HeldCall held(device);
    std::vector<std::future<int>> queued;
    for (int address = 2; address <= 5; ++address) {
        queued.push_back(std::async(std::launch::async, [device, address] {
            DeviceInfo info{};
            return TORVIQ_GetDeviceInfo(device, address, &info);
        }));
    }
    // A queued InitDevice must not open the released device's port again.
    queued.push_back(std::async(std::launch::async,
                                [device] { return TORVIQ_InitDevice(device, 9600, 0, 500); }));
    std::this_thread::sleep_for(kQueueingTime);

    std::future<int> release =
        std::async(std::launch::async, [device] { return TORVIQ_ReleaseDevice(device); });
    devices.clear();
    for (std::future<int>& call : queued) {
        // While the held call still holds the device.
        EXPECT_TRUE(ReadyWithin(call, 5s)) << "a queued call waited for the call under way";
        EXPECT_EQ(call.get(), 0) << "RESULT_FAILED, and 0 from InitDevice";
    }
    EXPECT_FALSE(ReadyWithin(release, 0ms)) << "the release did not wait for the call under way";

    EXPECT_EQ(held.Result(), RESULT_NO_REPLY);
    EXPECT_EQ(release.get(), 1);
    EXPECT_EQ(port->written.size(), 6u) << "more than the held call's request went out";
    EXPECT_EQ(fake::CountCalls("CreateFileA"), 1);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    EXPECT_EQ(fake::LocksHeld(), 0);
}

TEST_F(SharedHandleTest, WaitingCallsGetTheDeviceInTheOrderTheyCame) {
    TORVIQ_HANDLE device = Open();
    AnswerInfoRequests(*port);
    HeldCall held(device);
    const std::vector<int> arrivals = {6, 2, 9, 4, 7, 3};
    std::vector<std::future<int>> waiting;
    for (int address : arrivals) {
        waiting.push_back(std::async(std::launch::async, [device, address] {
            DeviceInfo info{};
            return TORVIQ_GetDeviceInfo(device, address, &info);
        }));
        std::this_thread::sleep_for(kQueueingTime);
    }
    EXPECT_EQ(held.Result(), RESULT_NO_REPLY);
    for (std::future<int>& call : waiting) EXPECT_EQ(call.get(), RESULT_OK);

    // Each request is six bytes, its address the second; the held call's
    // request comes first.
    std::vector<int> served;
    for (std::size_t at = 6; at + 1 < port->written.size(); at += 6) {
        served.push_back(port->written[at + 1]);
    }
    EXPECT_EQ(served, arrivals);
}

// ---- A call from a callback on the calling thread --------------------

TEST_F(SharedHandleTest, ACallFromACallbackInsideACallOnTheSameDeviceIsRefused) {
    TORVIQ_HANDLE device = Open(500);  // nothing answers GetDeviceDI
    fake::Port& otherPort = fake::AddComPort(kPort + 1);
    AnswerInfoRequests(otherPort);
    TORVIQ_HANDLE other = TORVIQ_CreateDevice(kPort + 1);
    devices.push_back(other);
    ASSERT_EQ(TORVIQ_InitDevice(other, 9600, 0, 1000), 1);

    int sameDevice = -1;
    int otherDevice = -1;
    int release = -1;
    std::size_t writtenInside = 0;
    // The pause runs on the calling thread, in the middle of its exchange,
    // as a signal handler or callback would.
    fake::PauseNextWait([&] {
        LineStates states = {};
        sameDevice = TORVIQ_GetDeviceDI(device, 2, states);
        writtenInside = port->written.size();
        DeviceInfo info{};
        otherDevice = TORVIQ_GetDeviceInfo(other, 6, &info);
        release = TORVIQ_ReleaseDevice(device);
    });
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_NO_REPLY);
    devices.erase(devices.begin());

    EXPECT_EQ(sameDevice, RESULT_FAILED);
    EXPECT_EQ(writtenInside, 6u) << "the refused call sent a request";
    EXPECT_EQ(otherDevice, RESULT_OK);
    EXPECT_EQ(release, 1);
    // The release took effect as the outer call ended.
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_FAILED);
    EXPECT_EQ(fake::OpenHandleCount(), 1) << "only the other device's port is open";
    EXPECT_EQ(fake::LocksHeld(), 0);
    ExpectRecordOf(Open(), 5);
}

}  // namespace
