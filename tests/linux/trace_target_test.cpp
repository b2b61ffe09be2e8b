// Trace targets that cannot take a line now, with the test playing the
// module on a pseudo-terminal: a FIFO without a reader, a full pipe on
// standard error, a reader that has gone, a closed standard error. None
// holds up a call, raises SIGPIPE or puts trace text on the line; the lines
// that could not be written are counted once the target takes lines again.
// And a port path far longer than a line: every line still ends in its
// newline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_line.h"
#include "scripted_module.h"
#include "split_text.h"
#include "torviq_dll.h"

namespace linux_tests {
namespace {

constexpr int kPort = 16;
// Far beyond any call here: a call that takes longer was held up.
constexpr long kHeldUpMs = 3000;
const Bytes kDiRequest = {0xA5, 0x01, 0x06, 0x21, 0xF1, 0x24};
const Bytes kDiReply = {0x5A, 0x01, 0x08, 0x21, 0xA4, 0x01, 0x4D, 0x24};
const char kDropped[] = "dropped: the target could not take them at once";

using test_text::Split;

std::string TextOf(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own, removed with what it holds.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/torviq-trace-target-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Scratch() { EXPECT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0); }
    std::string path;
};

// Standard error replaced by fd (or closed, for -1) while one of these
// lives; the trace variable set to target.
class StandardError {
public:
    StandardError(int fd, const char* target) : saved_(dup(2)) {
        if (fd < 0) {
            close(2);
        } else {
            dup2(fd, 2);
        }
        setenv("TORVIQ_TRACE", target, 1);
    }
    ~StandardError() {
        unsetenv("TORVIQ_TRACE");
        dup2(saved_, 2);
        close(saved_);
    }
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

private:
    int saved_;
};

// Runs work on a thread of its own; a hang ends the test program, as the
// thread cannot be stopped.
template <class Work>
void WithinBound(const char* what, Work work) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::milliseconds(kHeldUpMs)) != std::future_status::ready) {
        std::fprintf(stdout, "%s: held up for more than %ld ms\n", what, kHeldUpMs);
        std::fflush(stdout);
        std::_Exit(1);
    }
    runner.join();
}

// One exchange with a module that answers at once.
void ReadInputs(PtyLine& line, TORVIQ_HANDLE device) {
    ScriptedModule module(line, kDiRequest.size(), {{1, kDiReply}});
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_OK);
    module.Finish();
    EXPECT_EQ(module.request(), kDiRequest) << "only the request goes on the line";
}

// A pipe whose buffer is full: a blocking write to it would wait for good.
void FillPipe(int writeEnd) {
    const int flags = fcntl(writeEnd, F_GETFL);
    fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(writeEnd, block.data(), block.size()) > 0) {
    }
    while (write(writeEnd, block.data(), 1) > 0) {
    }
    fcntl(writeEnd, F_SETFL, flags);
}

void Drain(int readEnd) {
    const int flags = fcntl(readEnd, F_GETFL);
    fcntl(readEnd, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    while (read(readEnd, buffer, sizeof buffer) > 0) {
    }
    fcntl(readEnd, F_SETFL, flags);
}

std::string ReadAvailable(int readEnd) {
    const int flags = fcntl(readEnd, F_GETFL);
    fcntl(readEnd, F_SETFL, flags | O_NONBLOCK);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(readEnd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    fcntl(readEnd, F_SETFL, flags);
    return text;
}

TEST(TraceTarget, AFifoWithoutAReaderLeavesTheTraceOff) {
    Scratch scratch;
    const std::string fifo = scratch.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PtyLine line(kPort);
    setenv("TORVIQ_TRACE", fifo.c_str(), 1);
    Device device(kPort);
    WithinBound("InitDevice", [&] { EXPECT_EQ(device.Init(9600), 1); });
    unsetenv("TORVIQ_TRACE");
    ReadInputs(line, device.handle());
}

// Standard error a pipe that nobody reads for a while: the calls go on,
// and once it is read again the lines meanwhile are counted.
TEST(TraceTarget, AFullPipeOnStandardErrorHoldsUpNoCall) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    PtyLine line(kPort);
    {
        StandardError redirected(ends[1], "stderr");
        Device device(kPort);
        ASSERT_EQ(device.Init(9600), 1);
        FillPipe(ends[1]);
        WithinBound("calls on a full pipe", [&] {
            for (int i = 0; i < 3; ++i) ReadInputs(line, device.handle());
        });
        Drain(ends[0]);
        ReadInputs(line, device.handle());
    }
    const std::vector<std::string> lines = Split(ReadAvailable(ends[0]), "\n");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" | trace | 3 lines " + std::string(kDropped)), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" | GetDeviceDI 0x01 | "), std::string::npos) << lines[1];
    close(ends[0]);
    close(ends[1]);
}

// The reader goes away while the device traces to the pipe: writes fail
// without SIGPIPE (its default action would end this program) and leave
// none pending.
TEST(TraceTarget, AReaderThatHasGoneRaisesNoSigpipe) {
    struct sigaction previous;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &byDefault, &previous), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    PtyLine line(kPort);
    {
        StandardError redirected(ends[1], "stderr");
        Device device(kPort);
        ASSERT_EQ(device.Init(9600), 1);
        close(ends[0]);
        for (int i = 0; i < 3; ++i) ReadInputs(line, device.handle());
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    close(ends[1]);
    sigaction(SIGPIPE, &previous, nullptr);
}

// A daemon's closed standard error: the port does not become descriptor
// 2, so the trace to "stderr" (off, as there is none) never reaches the
// line, and neither does a trace file become a standard stream.
struct ClosedStderrCase {
    const char* name;
    bool toFile;
};

void PrintTo(const ClosedStderrCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedStandardError : public ::testing::TestWithParam<ClosedStderrCase> {};

TEST_P(ClosedStandardError, NoPortOrTraceTakesItsPlace) {
    Scratch scratch;
    const std::string file = scratch.path + "/trace.log";
    PtyLine line(kPort);
    {
        StandardError closed(-1, GetParam().toFile ? file.c_str() : "stderr");
        Device device(kPort);
        ASSERT_EQ(device.Init(9600), 1);
        EXPECT_EQ(fcntl(2, F_GETFD), -1) << "descriptor 2 was taken";
        ReadInputs(line, device.handle());
    }
    if (GetParam().toFile) {
        EXPECT_NE(TextOf(file).find(" | GetDeviceDI 0x01 | "), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, ClosedStandardError,
                         ::testing::Values(ClosedStderrCase{"Stderr", false},
                                           ClosedStderrCase{"AFile", true}),
                         [](const ::testing::TestParamInfo<ClosedStderrCase>& info) {
                             return std::string(info.param.name);
                         });

// A port path of 2,000 characters (a link to the test's pseudo-terminal):
// the lines that name it are cut, each still a line of its own.
TEST(TraceTarget, LinesOfAVeryLongPortPathKeepTheirNewline) {
    Scratch scratch;
    std::string path = scratch.path;
    while (path.size() < 1800) {
        path += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    path += "/" + std::string(2000 - path.size() - 1, 'p');
    ASSERT_EQ(path.size(), 2000u);
    PtyLine line(kPort);
    ASSERT_EQ(symlink(line.slavePath().c_str(), path.c_str()), 0);
    MapPort(kPort, path.c_str());
    const std::string file = scratch.path + "/trace.log";
    setenv("TORVIQ_TRACE", file.c_str(), 1);
    {
        Device device(kPort);
        ASSERT_EQ(device.Init(9600), 1);
        ReadInputs(line, device.handle());
    }
    unsetenv("TORVIQ_TRACE");

    const std::string text = TextOf(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Split(text.substr(0, text.size() - 1), "\n");
    ASSERT_EQ(lines.size(), 3u) << text;  // opened, the exchange, closed
    for (const std::string& each : lines) {
        EXPECT_EQ(each.substr(0, 2), "20") << "a line that does not begin with its time";
        EXPECT_EQ(each.find("Z | thread "), 23u) << each.substr(0, 80);
    }
}

}  // namespace
}  // namespace linux_tests
