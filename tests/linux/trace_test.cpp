// The trace and the file system's permissions, run as the user running
// ctest and, when that is root, once more as an unprivileged user: a trace
// file that cannot be written leaves the trace off and every call working
// (root may write any file, so the read-only case only counts unprivileged),
// a port held by another device is traced as in use with the reason the
// system gives that user, and a refused rate as such.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "pty_line.h"
#include "scripted_module.h"
#include "torviq_dll.h"

namespace linux_tests {
namespace {

constexpr int kPort = 14;
const Bytes kDiRequest = {0xA5, 0x01, 0x06, 0x21, 0xF1, 0x24};
const Bytes kDiReply = {0x5A, 0x01, 0x08, 0x21, 0xA4, 0x01, 0x4D, 0x24};

bool IsRoot() {
    return geteuid() == 0;
}

std::string TextOf(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own under /tmp, which any user may write to.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/torviq-trace-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Scratch() {
        const std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string path;
};

// Standard error into a file while one of these lives.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path) : path(path), saved(dup(2)) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedStderr() { End(); }
    std::string End() {
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
            saved = -1;
        }
        return TextOf(path);
    }

private:
    std::string path;
    int saved;
};

struct UnwritableCase {
    const char* name;
    // The target below the scratch folder; made unwritable by `prepare`.
    const char* target;
    void (*prepare)(const std::string& path);
    bool onlyUnprivileged;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableTrace : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableTrace, LeavesTheTraceOffAndCallsWorking) {
    const UnwritableCase& c = GetParam();
    if (c.onlyUnprivileged && IsRoot()) GTEST_SKIP() << "root may write any file";
    Scratch scratch;
    const std::string target = scratch.path + "/" + c.target;
    c.prepare(target);
    const std::string before = TextOf(target);
    setenv("TORVIQ_TRACE", target.c_str(), 1);

    PtyLine line(kPort);
    CapturedStderr captured(scratch.path + "/stderr");
    {
        Device device(kPort);
        ASSERT_EQ(device.Init(9600), 1);
        ScriptedModule module(line, kDiRequest.size(), {{1, kDiReply}});
        LineStates states = {};
        EXPECT_EQ(TORVIQ_GetDeviceDI(device.handle(), 1, states), RESULT_OK);
        EXPECT_EQ(states[2], 1);
        module.Finish();
        EXPECT_EQ(module.request(), kDiRequest);
    }
    unsetenv("TORVIQ_TRACE");
    EXPECT_EQ(captured.End(), "");
    EXPECT_EQ(TextOf(target), before);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UnwritableTrace,
    ::testing::Values(
        UnwritableCase{"InAMissingFolder", "missing/trace.log", [](const std::string&) {}, false},
        UnwritableCase{"AFolder", "folder",
                       [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
                       false},
        UnwritableCase{"AReadOnlyFile", "read-only.log",
                       [](const std::string& path) {
                           std::ofstream(path) << "kept as it is\n";
                           ASSERT_EQ(chmod(path.c_str(), 0444), 0);
                       },
                       true}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

// Root passes the terminal's exclusive mode and meets the holder's lock;
// any other user is refused by the exclusive mode itself.
TEST(TracedOpening, APortInUseSaysSoWithTheSystemsReason) {
    Scratch scratch;
    const std::string path = scratch.path + "/trace.log";
    PtyLine line(kPort);
    Device holder(kPort);
    ASSERT_EQ(holder.Init(9600), 1);
    setenv("TORVIQ_TRACE", path.c_str(), 1);
    {
        Device second(kPort);
        EXPECT_EQ(second.Init(9600), 0);
    }
    unsetenv("TORVIQ_TRACE");

    const int error = IsRoot() ? EWOULDBLOCK : EBUSY;
    const std::string expected = " | COM14 " + line.slavePath() + " | open " + line.slavePath() +
                                 " at 9600 baud | not opened: in use (error " +
                                 std::to_string(error) + ": " + std::strerror(error) + ")\n";
    const std::string text = TextOf(path);
    ASSERT_GE(text.size(), expected.size()) << text;
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
}

// A rate the system has no speed for never reaches the terminal.
TEST(TracedOpening, ARefusedRateSaysSo) {
    Scratch scratch;
    const std::string path = scratch.path + "/trace.log";
    PtyLine line(kPort);
    setenv("TORVIQ_TRACE", path.c_str(), 1);
    {
        Device device(kPort);
        EXPECT_EQ(device.Init(12345), 0);
    }
    unsetenv("TORVIQ_TRACE");
    const std::string expected = " | COM14 " + line.slavePath() + " | open " + line.slavePath() +
                                 " at 12345 baud | not opened: rate refused (error " +
                                 std::to_string(EINVAL) + ": " + std::strerror(EINVAL) + ")\n";
    const std::string text = TextOf(path);
    ASSERT_GE(text.size(), expected.size()) << text;
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
}

}  // namespace
}  // namespace linux_tests
