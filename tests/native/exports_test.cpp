// The exports' own behaviour at the boundary: a handle of 0, running out of
// memory, and the power-on functions that do nothing.
#include <climits>
#include <string>

#include "fake_platform_test.h"
#include "module_calls.h"
#include "torviq_dll.h"

using ::testing::IsEmpty;

// The functions behind the four power-on exports, which are exported only
// under their decorated names and so are called by these names natively.
extern "C" int TorviqPowerOnValueDA(int, int, int, int);
extern "C" int TorviqPowerOnValueDO(int, int, int);

namespace {

class ExportsTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        fake::AddComPort(3);
    }
};

class NullHandleTest : public ExportsTest,
                       public ::testing::WithParamInterface<module_calls::ModuleCall> {};

TEST_P(NullHandleTest, ModuleOperationOnHandleZeroReturnsZeroWithoutAnyPlatformCall) {
    module_calls::CallerVariables variables;
    variables.FillWithCanary();
    EXPECT_EQ(GetParam().call(nullptr, 1, variables), 0);
    EXPECT_THAT(fake::Calls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Operations, NullHandleTest,
                         ::testing::ValuesIn(module_calls::ModuleCalls()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportsTest, InitAndReleaseOfHandleZero) {
    EXPECT_EQ(TORVIQ_InitDevice(nullptr, 9600, 0, 1000), 0);
    EXPECT_EQ(TORVIQ_ReleaseDevice(nullptr), 1);
    EXPECT_EQ(TORVIQ_ReleaseDevice(nullptr), 1);
    EXPECT_THAT(fake::Calls(), IsEmpty());
}

TEST_F(ExportsTest, CreateDeviceReturnsZeroWhenMemoryRunsOut) {
    fake::FailNothrowNew(1);
    EXPECT_EQ(TORVIQ_CreateDevice(3), nullptr);
    EXPECT_THAT(fake::Calls(), IsEmpty());

    // The next allocation succeeds: nothing was left behind by the failure.
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(3);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(TORVIQ_InitDevice(device, 9600, 0, 1000), 1);
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
}

class PowerOnTest : public ExportsTest, public ::testing::WithParamInterface<int> {};

TEST_P(PowerOnTest, ReturnsOneAndMakesNoPlatformCall) {
    const int v = GetParam();
    EXPECT_EQ(TorviqPowerOnValueDA(v, v, v, v), 1);
    EXPECT_EQ(TorviqPowerOnValueDA(v, 0, -v, 1), 1);
    EXPECT_EQ(TorviqPowerOnValueDO(v, v, v), 1);
    EXPECT_EQ(TorviqPowerOnValueDO(0, v, -v), 1);
    EXPECT_THAT(fake::Calls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, PowerOnTest, ::testing::Values(0, 1, -1, INT_MAX, INT_MIN + 1));

}  // namespace
