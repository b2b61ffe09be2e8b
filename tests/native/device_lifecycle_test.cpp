// A device's life through the exports: create, initialise (again), module
// operations before and after, release; and one open device per port.
#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "fake_platform_test.h"
#include "module_calls.h"
#include "torviq_dll.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class DeviceLifecycleTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(3);
    }
    void TearDown() override {
        for (TORVIQ_HANDLE device : devices) TORVIQ_ReleaseDevice(device);
        EXPECT_EQ(fake::OpenHandleCount(), 0);
        FakePlatformTest::TearDown();
    }

    // A device released at the end of the test unless the test releases it.
    TORVIQ_HANDLE Create(int portNumber) {
        TORVIQ_HANDLE device = TORVIQ_CreateDevice(portNumber);
        if (device != nullptr) devices.push_back(device);
        return device;
    }
    void Release(TORVIQ_HANDLE device) {
        EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
        devices.erase(std::find(devices.begin(), devices.end(), device));
    }

    fake::Port* port = nullptr;
    std::vector<TORVIQ_HANDLE> devices;
};

// A module operation on a silent line: how many whole virtual milliseconds
// it takes to give up once its request has left the line (10 bits a byte at
// 9600 baud, the rate these tests' lines run at).
std::int64_t MsOfSilentExchange(TORVIQ_HANDLE device) {
    const std::int64_t before = fake::NowMicros();
    const std::size_t callsBefore = fake::Calls().size();
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_NO_REPLY);
    std::int64_t sent = 0;
    for (std::size_t i = callsBefore; i < fake::Calls().size(); ++i) {
        if (fake::Calls()[i].name == "WriteFile")
            sent += static_cast<std::int64_t>(fake::Calls()[i].data.size());
    }
    return (fake::NowMicros() - before - sent * 10 * 1000000 / 9600) / 1000;
}

class DeviceCreateTest : public DeviceLifecycleTest, public ::testing::WithParamInterface<int> {};

TEST_P(DeviceCreateTest, CreatingOpensNothingWhateverThePortNumber) {
    EXPECT_NE(Create(GetParam()), nullptr);
    EXPECT_THAT(fake::Calls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(PortNumbers, DeviceCreateTest, ::testing::Values(3, 0, -1, 99));

TEST_F(DeviceLifecycleTest, InitOpensThePortAtTheGivenBaudRate) {
    TORVIQ_HANDLE device = Create(3);
    EXPECT_EQ(TORVIQ_InitDevice(device, 38400, 0, 1000), 1);
    ASSERT_EQ(port->dcbsSet.size(), 1u);
    EXPECT_EQ(port->dcbsSet[0].BaudRate, 38400u);
    EXPECT_EQ(port->OpenHandles(), 1);
    EXPECT_THAT(port->written, IsEmpty());  // initialising addresses no module
}

TEST_F(DeviceLifecycleTest, RepeatedInitKeepsTheLineAndReplacesTheSettings) {
    TORVIQ_HANDLE device = Create(3);
    ASSERT_EQ(TORVIQ_InitDevice(device, 9600, 0, 50), 1);
    EXPECT_EQ(MsOfSilentExchange(device), 50);

    EXPECT_EQ(TORVIQ_InitDevice(device, 19200, 7, 30), 1);

    EXPECT_EQ(fake::CountCalls("CreateFileA"), 1);
    ASSERT_EQ(port->dcbsSet.size(), 1u);
    EXPECT_EQ(port->dcbsSet[0].BaudRate, 9600u);
    EXPECT_EQ(MsOfSilentExchange(device), 30);  // the new reply time-out governs
}

TEST_F(DeviceLifecycleTest, FailedInitLeavesTheDeviceCreatedAndCanBeRepeated) {
    TORVIQ_HANDLE device = Create(4);  // no such port yet
    EXPECT_EQ(TORVIQ_InitDevice(device, 9600, 0, 1000), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    // The settings were taken: a port missing at Init is one that failed,
    // whose calls wait out the time-out given.
    EXPECT_EQ(MsOfSilentExchange(device), 1000);
    EXPECT_EQ(fake::OpenHandleCount(), 0);

    fake::Port& added = fake::AddComPort(4);
    EXPECT_EQ(TORVIQ_InitDevice(device, 9600, 0, 1000), 1);
    EXPECT_EQ(added.OpenHandles(), 1);
}

// A rate of 0 would set the line's speed to 0, which hangs a real line up.
class SpeedThatIsNoSpeedTest : public DeviceLifecycleTest,
                               public ::testing::WithParamInterface<int> {};

TEST_P(SpeedThatIsNoSpeedTest, InitReturnsZeroAndOpensNothing) {
    TORVIQ_HANDLE device = Create(3);

    EXPECT_EQ(TORVIQ_InitDevice(device, GetParam(), 0, 1000), 0);

    EXPECT_THAT(fake::Calls(), IsEmpty());
    EXPECT_EQ(MsOfSilentExchange(device), 0);  // no settings were taken
    EXPECT_EQ(TORVIQ_InitDevice(device, 9600, 0, 1000), 1);
}

TEST_P(SpeedThatIsNoSpeedTest, OnAnOpenDeviceKeepsTheLineAndTheSettings) {
    TORVIQ_HANDLE device = Create(3);
    ASSERT_EQ(TORVIQ_InitDevice(device, 9600, 0, 50), 1);
    const std::size_t callsBefore = fake::Calls().size();

    EXPECT_EQ(TORVIQ_InitDevice(device, GetParam(), 0, 30), 0);

    EXPECT_EQ(fake::Calls().size(), callsBefore);
    EXPECT_EQ(port->OpenHandles(), 1);
    EXPECT_EQ(MsOfSilentExchange(device), 50);  // still the first reply time-out
}

INSTANTIATE_TEST_SUITE_P(Rates, SpeedThatIsNoSpeedTest, ::testing::Values(0, -1, -9600, INT_MIN));

TEST_F(DeviceLifecycleTest, ReleaseClosesThePortOfAnOpenDevice) {
    TORVIQ_HANDLE device = Create(3);
    ASSERT_EQ(TORVIQ_InitDevice(device, 9600, 0, 1000), 1);
    const HANDLE portHandle = fake::CallsTo("CreateFileA")[0].ResultHandle();

    Release(device);

    EXPECT_THAT(fake::ClosedHandles(), ElementsAre(portHandle));
    EXPECT_EQ(fake::CountCalls("CloseHandle"), 1);
}

TEST_F(DeviceLifecycleTest, ReleaseOfANeverOpenedDeviceClosesNothing) {
    TORVIQ_HANDLE device = Create(3);
    Release(device);
    EXPECT_THAT(fake::Calls(), IsEmpty());

    TORVIQ_HANDLE failed = Create(4);
    TORVIQ_InitDevice(failed, 9600, 0, 1000);
    const std::size_t callsBeforeRelease = fake::Calls().size();
    Release(failed);
    EXPECT_EQ(fake::Calls().size(), callsBeforeRelease);
}

// Windows refuses a second handle to a port held for exclusive use; Wine
// ignores the share mode, and the library refuses the second device of the
// process itself, so that two devices never take each other's replies.
class SecondDeviceTest : public DeviceLifecycleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondDeviceTest, GetsZeroUntilTheFirstIsReleased) {
    port->ignoresShareMode = GetParam();
    TORVIQ_HANDLE first = Create(3);
    TORVIQ_HANDLE second = Create(3);
    ASSERT_EQ(TORVIQ_InitDevice(first, 9600, 0, 1000), 1);

    EXPECT_EQ(TORVIQ_InitDevice(second, 9600, 0, 1000), 0);
    EXPECT_EQ(TORVIQ_InitDevice(second, 9600, 0, 100), 0);
    EXPECT_EQ(fake::CallsTo("CreateFileA").at(1).args.at(1), 0u);  // asked for exclusive use
    EXPECT_EQ(port->OpenHandles(), 1);
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(second, 1, states), RESULT_NO_REPLY);
    EXPECT_TRUE(port->written.empty()) << "the second device wrote on the first's line";
    EXPECT_EQ(port->OpenHandles(), 1);

    Release(first);
    EXPECT_EQ(TORVIQ_InitDevice(second, 9600, 0, 1000), 1);
    EXPECT_EQ(port->OpenHandles(), 1);
}

INSTANTIATE_TEST_SUITE_P(Systems, SecondDeviceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AsWine" : "AsWindows");
                         });

// Every module operation on a device that was never initialised.
class UninitialisedDeviceTest : public DeviceLifecycleTest,
                                public ::testing::WithParamInterface<module_calls::ModuleCall> {};

TEST_P(UninitialisedDeviceTest, WritesNothingAndReportsNoReplyAtOnce) {
    TORVIQ_HANDLE device = Create(3);
    port->Queue({0x5A});  // even a byte on the line is not seen: the port is not open
    module_calls::CallerVariables storage;
    storage.value = -7;
    std::fill(std::begin(storage.values), std::end(storage.values), -7);
    std::fill(std::begin(storage.states), std::end(storage.states), 0xEE);

    EXPECT_EQ(GetParam().call(device, 1, storage), RESULT_NO_REPLY);

    EXPECT_THAT(fake::Calls(), IsEmpty());
    EXPECT_EQ(fake::NowMicros(), fake::kClockStartMicros);
    EXPECT_THAT(port->written, IsEmpty());
    EXPECT_EQ(storage.value, -7);
    EXPECT_THAT(storage.values, Each(-7));
    EXPECT_THAT(storage.states, Each(0xEE));
}

INSTANTIATE_TEST_SUITE_P(Operations, UninitialisedDeviceTest,
                         ::testing::ValuesIn(module_calls::ModuleCalls()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
