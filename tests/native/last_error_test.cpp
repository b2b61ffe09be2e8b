// The thread's last error on the fake Win32 platform: each cause a call can
// fail for gives its code of the header's table, read right after the
// call, and the next call that succeeds gives 0. Nothing the library does
// after the cause is known (closing a handle that fails, releasing the
// call's lock) changes what the caller reads.
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "fake_platform_test.h"
#include "torviq_dll.h"

namespace {

constexpr int kPort = 3;
constexpr int kTimeoutMs = 100;
// GetDeviceDI: a six-byte request, an eight-byte reply.
constexpr std::size_t kRequestLength = 6;

using Bytes = std::vector<BYTE>;

// An eight-byte reply to GetDeviceDI that passes every check.
Bytes ValidReply() {
    Bytes reply = {0x5A, 0x01, 0x08, 0x21, 0x12, 0x34};
    unsigned sum = 0x24;
    for (BYTE b : reply) sum += b;
    reply.push_back(static_cast<BYTE>(sum & 0xFF));
    reply.push_back(0x24);
    return reply;
}

int GetDI(TORVIQ_HANDLE device) {
    LineStates states = {};
    return TORVIQ_GetDeviceDI(device, 1, states);
}

class LastErrorTest : public FakePlatformTest {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        port = &fake::AddComPort(kPort);
        // The module answers each whole request with `reply`.
        port->onWrite = [this](fake::Port& line) {
            if (line.written.size() % kRequestLength == 0) line.Queue(reply);
        };
        device = TORVIQ_CreateDevice(kPort);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        TORVIQ_ReleaseDevice(device);
        TORVIQ_ReleaseDevice(other);
        FakePlatformTest::TearDown();
    }

public:
    // What the cases of the table use.
    void Open(int timeoutMs = kTimeoutMs) {
        ASSERT_EQ(TORVIQ_InitDevice(device, 10000, 0, timeoutMs), 1);
    }

    fake::Port* port = nullptr;
    TORVIQ_HANDLE device = nullptr;
    TORVIQ_HANDLE other = nullptr;
    Bytes reply = ValidReply();
};

struct Cause {
    const char* name;
    DWORD code;
    int result;
    // Makes the cause and the call that meets it; returns its result.
    std::function<int(LastErrorTest&)> provoke;
};

// Printed by name: gtest would print the bytes.
std::ostream& operator<<(std::ostream& out, const Cause& cause) {
    return out << cause.name;
}

class EachCause : public LastErrorTest, public ::testing::WithParamInterface<Cause> {};

TEST_P(EachCause, GivesItsCodeAndTheNextSuccessfulCallZero) {
    SetLastError(0x1234);  // whatever the thread held before
    const int result = GetParam().provoke(*this);
    const DWORD code = fake::LastError();
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(code, GetParam().code);

    // The cause taken away, a call that succeeds clears the last error.
    reply = ValidReply();
    fake::ClearFailures();
    fake::PlugIn(fake::ComDeviceName(kPort));
    TORVIQ_ReleaseDevice(other);
    other = nullptr;
    if (TORVIQ_InitDevice(device, 10000, 0, kTimeoutMs) != 1) {
        // A handle released by the case: a new device on the same port.
        device = TORVIQ_CreateDevice(kPort);
        ASSERT_EQ(TORVIQ_InitDevice(device, 10000, 0, kTimeoutMs), 1);
    }
    EXPECT_EQ(fake::LastError(), 0u);
    SetLastError(0x1234);
    EXPECT_EQ(GetDI(device), RESULT_OK);
    EXPECT_EQ(fake::LastError(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EachCause,
    ::testing::Values(
        Cause{"PortMissing", ERROR_FILE_NOT_FOUND, 0,
              [](LastErrorTest& t) {
                  fake::Unplug(fake::ComDeviceName(kPort));
                  return TORVIQ_InitDevice(t.device, 10000, 0, kTimeoutMs);
              }},
        Cause{"PortInUse", ERROR_ACCESS_DENIED, 0,
              [](LastErrorTest& t) {
                  t.other = TORVIQ_CreateDevice(kPort);
                  EXPECT_EQ(TORVIQ_InitDevice(t.other, 10000, 0, kTimeoutMs), 1);
                  return TORVIQ_InitDevice(t.device, 10000, 0, kTimeoutMs);
              }},
        // A handle that takes no serial settings (a file): the system calls
        // it an invalid handle, the caller reads "not a serial port".
        Cause{"NotASerialPort", ERROR_INVALID_FUNCTION, 0,
              [](LastErrorTest& t) {
                  fake::FailCall("GetCommState", fake::kEveryCall, fake::kErrorInvalidHandle);
                  fake::FailCall("SetCommState", fake::kEveryCall, fake::kErrorInvalidHandle);
                  return TORVIQ_InitDevice(t.device, 10000, 0, kTimeoutMs);
              }},
        Cause{"RateRefusedByThePort", ERROR_INVALID_PARAMETER, 0,
              [](LastErrorTest& t) {
                  fake::FailCall("SetCommState", fake::kEveryCall, ERROR_INVALID_PARAMETER);
                  return TORVIQ_InitDevice(t.device, 10000, 0, kTimeoutMs);
              }},
        Cause{"RateZero", ERROR_INVALID_PARAMETER, 0,
              [](LastErrorTest& t) { return TORVIQ_InitDevice(t.device, 0, 0, kTimeoutMs); }},
        Cause{"NullStates", ERROR_BAD_ARGUMENTS, RESULT_FAILED,
              [](LastErrorTest& t) {
                  t.Open();
                  return TORVIQ_GetDeviceDI(t.device, 1, nullptr);
              }},
        Cause{"ReversedChannelRange", ERROR_BAD_ARGUMENTS, RESULT_FAILED,
              [](LastErrorTest& t) {
                  t.Open();
                  int values[2] = {};
                  return TORVIQ_ReadDeviceAD(t.device, 1, values, 0, 5, 4);
              }},
        Cause{"TimeOutBelowOneStep", ERROR_BAD_ARGUMENTS, RESULT_NO_REPLY,
              [](LastErrorTest& t) {
                  t.Open(5);
                  return GetDI(t.device);
              }},
        Cause{"ReleasedHandle", ERROR_INVALID_HANDLE, RESULT_FAILED,
              [](LastErrorTest& t) {
                  t.Open();
                  TORVIQ_ReleaseDevice(t.device);
                  return GetDI(t.device);
              }},
        Cause{"ReleasedTwice", ERROR_INVALID_HANDLE, 1,
              [](LastErrorTest& t) {
                  TORVIQ_ReleaseDevice(t.device);
                  return TORVIQ_ReleaseDevice(t.device);
              }},
        Cause{"InitOnAReleasedHandle", ERROR_INVALID_HANDLE, 0,
              [](LastErrorTest& t) {
                  TORVIQ_ReleaseDevice(t.device);
                  return TORVIQ_InitDevice(t.device, 10000, 0, kTimeoutMs);
              }},
        Cause{"NeverOpened", ERROR_NOT_READY, RESULT_NO_REPLY,
              [](LastErrorTest& t) { return GetDI(t.device); }},
        Cause{"ModuleSilent", ERROR_TIMEOUT, RESULT_NO_REPLY,
              [](LastErrorTest& t) {
                  t.Open();
                  t.reply.clear();
                  return GetDI(t.device);
              }},
        Cause{"ReplyCutShort", ERROR_SEM_TIMEOUT, RESULT_FAILED,
              [](LastErrorTest& t) {
                  t.Open();
                  t.reply.resize(3);
                  return GetDI(t.device);
              }},
        Cause{"ReplyChecksum", ERROR_CRC, RESULT_FAILED,
              [](LastErrorTest& t) {
                  t.Open();
                  t.reply[6] ^= 0xFF;
                  return GetDI(t.device);
              }},
        Cause{"ReplyHead", ERROR_INVALID_DATA, RESULT_FAILED,
              [](LastErrorTest& t) {
                  t.Open();
                  t.reply[0] = 0x5B;
                  return GetDI(t.device);
              }},
        Cause{"ReplyLengthByte", ERROR_INVALID_DATA, RESULT_FAILED,
              [](LastErrorTest& t) {
                  t.Open();
                  t.reply[2] = 9;
                  return GetDI(t.device);
              }},
        Cause{"ReplyTail", ERROR_INVALID_DATA, RESULT_FAILED,
              [](LastErrorTest& t) {
                  t.Open();
                  t.reply[7] = 0x25;
                  return GetDI(t.device);
              }},
        Cause{"LineGone", ERROR_DEVICE_NOT_CONNECTED, RESULT_NO_REPLY,
              [](LastErrorTest& t) {
                  t.Open();
                  fake::Unplug(fake::ComDeviceName(kPort));
                  return GetDI(t.device);
              }},
        // Still gone at the next call, whose new opening finds nothing.
        Cause{"LineStillGone", ERROR_DEVICE_NOT_CONNECTED, RESULT_NO_REPLY,
              [](LastErrorTest& t) {
                  t.Open();
                  fake::Unplug(fake::ComDeviceName(kPort));
                  GetDI(t.device);
                  return GetDI(t.device);
              }}),
    [](const ::testing::TestParamInfo<Cause>& info) { return std::string(info.param.name); });

TEST_F(LastErrorTest, NoMemoryForADevice) {
    SetLastError(0);
    fake::FailNothrowNew(1);
    EXPECT_EQ(TORVIQ_CreateDevice(4), nullptr);
    EXPECT_EQ(fake::LastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(LastErrorTest, ACreatedDeviceAndTheCallsWithoutADeviceLeaveItAsItWas) {
    SetLastError(0x1234);
    other = TORVIQ_CreateDevice(4);
    ASSERT_NE(other, nullptr);
    int count = 0;
    unsigned char ports[TORVIQ_MAX_COM_PORTS];
    EXPECT_EQ(TORVIQ_GetCOMList(&count, ports), 1);
    EXPECT_EQ(TORVIQ_GetPowerOnValueDA(1, 2, 3, 4), 1);
    EXPECT_EQ(TORVIQ_SetPowerOnValueDO(1, 2, 3), 1);
    EXPECT_EQ(fake::LastError(), 0x1234u);
}

// Closing the port is the last the library does in a release and in a
// failed opening; a CloseHandle that sets an error of its own must not be
// what the caller reads.
TEST_F(LastErrorTest, AClosingThatFailsDoesNotOverwriteTheCause) {
    // A port of its own: the handle that fails to close stays open there.
    fake::AddComPort(4);
    other = TORVIQ_CreateDevice(4);
    fake::FailCall("CloseHandle", fake::kEveryCall, fake::kErrorGenFailure);
    fake::FailCall("SetCommState", fake::kEveryCall, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TORVIQ_InitDevice(other, 10000, 0, kTimeoutMs), 0);
    EXPECT_EQ(fake::LastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    fake::ClearFailures();
    Open();
    fake::FailCall("CloseHandle", fake::kEveryCall, fake::kErrorGenFailure);
    EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    device = nullptr;
    EXPECT_EQ(fake::LastError(), 0u);
    fake::ClearFailures();
}

}  // namespace
