// errno after the calls of libtorviq_dll.so on pseudo-terminals the test
// owns: a path that opens no terminal gives the system's own reason, a
// refused rate EINVAL, a held port EBUSY, a line hung up under an open
// device ENOLINK at each call until it opens again; a call that succeeds
// then gives 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>

#include "pty_line.h"
#include "scripted_module.h"

namespace {

using linux_tests::Bytes;
using linux_tests::Device;
using linux_tests::MapPort;
using linux_tests::PtyLine;
using linux_tests::ScriptedModule;

constexpr int kPort = 18;
const Bytes kDiRequest = {0xA5, 0x01, 0x06, 0x21, 0xF1, 0x24};
const Bytes kDiReply = {0x5A, 0x01, 0x08, 0x21, 0xA4, 0x01, 0x4D, 0x24};

std::string ScratchPath(const char* name) {
    return ::testing::TempDir() + "torviq_last_error_" + std::to_string(getpid()) + "_" + name;
}

// errno right after `call`, set to something else before it.
template <typename Call>
int ErrnoAfter(Call call, int& result) {
    errno = 4321;
    result = call();
    return errno;
}

// One exchange the pty's module end answers: RESULT_OK and errno 0.
void ExpectAHealthyCall(PtyLine& line, TORVIQ_HANDLE device) {
    ScriptedModule module(line, kDiRequest.size(), {{1, kDiReply}});
    LineStates states = {};
    int result = 0;
    EXPECT_EQ(ErrnoAfter([&] { return TORVIQ_GetDeviceDI(device, 1, states); }, result), 0);
    EXPECT_EQ(result, RESULT_OK);
    module.Finish();
}

struct PathCase {
    const char* name;
    std::string (*make)();
    int code;
};

// Printed by name: gtest would print the bytes, padding included.
std::ostream& operator<<(std::ostream& out, const PathCase& path) {
    return out << path.name;
}

class PathThatOpensNoTerminal : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathThatOpensNoTerminal, GivesTheSystemsReason) {
    const std::string path = GetParam().make();
    MapPort(kPort, path.c_str());
    Device device(kPort);
    int result = -1;
    EXPECT_EQ(ErrnoAfter([&] { return device.Init(9600); }, result), GetParam().code)
        << path << ": " << TORVIQ_ErrorText(errno);
    EXPECT_EQ(result, 0);
    MapPort(kPort, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathThatOpensNoTerminal,
    ::testing::Values(PathCase{"Missing", [] { return ScratchPath("missing"); }, ENOENT},
                      PathCase{"PlainFile",
                               [] {
                                   const std::string file = ScratchPath("plain");
                                   std::FILE* made = std::fopen(file.c_str(), "w");
                                   if (made != nullptr) std::fclose(made);
                                   return file;
                               },
                               ENOTTY},
                      // Not a device at all: the system's own code stays.
                      PathCase{"Folder", [] { return ::testing::TempDir(); }, EISDIR},
                      PathCase{"DevNull", [] { return std::string("/dev/null"); }, ENOTTY}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(LastErrorOnAPty, RefusedRatesThenAnOpening) {
    PtyLine line(kPort);
    Device device(kPort);
    int result = -1;
    EXPECT_EQ(ErrnoAfter([&] { return device.Init(12345); }, result), TORVIQ_ERROR_RATE_REFUSED);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ErrnoAfter([&] { return device.Init(0); }, result), EINVAL);
    EXPECT_EQ(ErrnoAfter([&] { return device.Init(9600); }, result), 0);
    EXPECT_EQ(result, 1);
    ExpectAHealthyCall(line, device.handle());
}

TEST(LastErrorOnAPty, APortHeldByAnotherDeviceIsInUse) {
    PtyLine line(kPort);
    Device holder(kPort);
    ASSERT_EQ(holder.Init(9600), 1);
    Device second(kPort);
    int result = -1;
    EXPECT_EQ(ErrnoAfter([&] { return second.Init(9600); }, result), EBUSY);
    EXPECT_EQ(result, 0);
    ExpectAHealthyCall(line, holder.handle());
}

TEST(LastErrorOnAPty, ALineHungUpUnderAnOpenDevice) {
    Device device(kPort);
    {
        PtyLine line(kPort);
        ASSERT_EQ(device.Init(9600), 1);
        ExpectAHealthyCall(line, device.handle());
        line.HangUp();
        LineStates states = {};
        int result = 0;
        EXPECT_EQ(
            ErrnoAfter([&] { return TORVIQ_GetDeviceDI(device.handle(), 1, states); }, result),
            ENOLINK);
        EXPECT_EQ(result, RESULT_NO_REPLY);
        // The next call opens the port again and finds it gone still.
        EXPECT_EQ(
            ErrnoAfter([&] { return TORVIQ_GetDeviceDI(device.handle(), 1, states); }, result),
            ENOLINK);
    }
    // A line under the same port number: InitDevice opens it afresh.
    PtyLine back(kPort);
    int result = -1;
    EXPECT_EQ(ErrnoAfter([&] { return device.Init(9600); }, result), 0);
    EXPECT_EQ(result, 1);
    ExpectAHealthyCall(back, device.handle());
}

}  // namespace
