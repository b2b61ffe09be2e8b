// torviq-sim as a program: it serves the published line, stops cleanly on
// SIGTERM and SIGINT, removes its link, and reports problems in --strict
// mode through its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "module_line.h"
#include "scratch_dir.h"
#include "test_bytes.h"

extern char** environ;

namespace torviq_sim {
namespace {

class SimulatorProgram : public ::testing::Test {
protected:
    void TearDown() override {
        if (farEnd_ >= 0) close(farEnd_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the simulator with `options` plus --link and opens the line.
    void Start(std::vector<std::string> options) {
        std::vector<std::string> args{TORVIQ_SIM_PROGRAM, "--link", link_};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        for (int tries = 0; tries < 500 && !LinkExists(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(LinkExists()) << "the simulator did not publish " << link_;
        Reconnect();
    }

    // Opens the published line as the far end, in raw mode.
    void Reconnect() {
        farEnd_ = open(link_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(farEnd_, 0);
        termios settings{};
        tcgetattr(farEnd_, &settings);
        cfmakeraw(&settings);
        tcsetattr(farEnd_, TCSANOW, &settings);
    }

    bool LinkExists() const {
        struct stat info {};
        return lstat(link_.c_str(), &info) == 0;
    }

    void Send(const Bytes& bytes) {
        ASSERT_EQ(write(farEnd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Collects `count` bytes, waiting at most `limitMs` in all.
    Bytes Receive(size_t count, int limitMs) {
        Bytes received;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (received.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd waiting{farEnd_, POLLIN, 0};
            if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buffer[600];
            const ssize_t got =
                read(farEnd_, buffer, std::min(sizeof buffer, count - received.size()));
            if (got <= 0) break;
            received.insert(received.end(), buffer, buffer + got);
        }
        return received;
    }

    // Stops the simulator with `signalNumber`; returns its exit status.
    int Stop(int signalNumber) {
        kill(pid_, signalNumber);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ScratchDir scratch_;
    const std::string link_ = scratch_.Path("line");
    pid_t pid_ = 0;
    int farEnd_ = -1;
};

TEST_F(SimulatorProgram, AnswersSimulatedModulesOnlyAndStopsCleanly) {
    Start({});
    Send(Request(0x20, kGetDI));  // not simulated: no answer
    Send(Request(0x01, kGetDI));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x01, kGetDI, {0xA4, 0x01})));
    EXPECT_TRUE(Receive(1, 200).empty()) << "more than one reply";
    EXPECT_EQ(Stop(SIGTERM), 0);
    EXPECT_FALSE(LinkExists()) << "the link was left behind";
}

TEST_F(SimulatorProgram, StopsOnInterruptToo) {
    Start({});
    EXPECT_EQ(Stop(SIGINT), 0);
    EXPECT_FALSE(LinkExists());
}

TEST_F(SimulatorProgram, FindsFrameAfterNoiseAndIncompleteFrame) {
    Start({"--frame-gap-ms", "50"});
    Send(Hex("00 FF A5 01 40"));  // noise, then a frame that never completes
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Send(Request(0x02, kGetDO));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x02, kGetDO, {0x00, 0x00})));
}

TEST_F(SimulatorProgram, StrictModeFailsOnADroppedFrame) {
    Start({"--strict"});
    Send(Hex("A5 01 06 00 D1 24"));  // wrong checksum
    Send(Request(0x01, kGetDI));
    EXPECT_EQ(Receive(8, 3000).size(), 8u);  // the line goes on serving
    EXPECT_EQ(Stop(SIGTERM), 1);
    EXPECT_FALSE(LinkExists());
}

TEST_F(SimulatorProgram, StrictModeFailsOnARequestAModuleCannotTake) {
    Start({"--strict"});
    Send(Request(0x01, kReadAD, {0x05, 0x04}));  // reversed range
    EXPECT_TRUE(Receive(1, 300).empty());
    EXPECT_EQ(Stop(SIGTERM), 1);
}

TEST_F(SimulatorProgram, StrictModePassesCleanTraffic) {
    Start({"--strict"});
    Send(Request(0x01, kGetInfo));
    EXPECT_EQ(Receive(15, 3000).size(), 15u);
    Send(Request(0x33, kGetInfo));  // an absent module is no problem
    EXPECT_EQ(Stop(SIGTERM), 0);
}

TEST_F(SimulatorProgram, LateModuleAnswersAfterItsDelay) {
    Start({"--late-ms", "400"});
    Send(Request(0xF5, kGetDI));
    EXPECT_TRUE(Receive(1, 150).empty()) << "answered before its delay";
    EXPECT_EQ(ToHex(Receive(8, 5000)), ToHex(MakeReply(0xF5, kGetDI, {0xF5 ^ 0xA5, 0xF5})));
}

TEST_F(SimulatorProgram, PacedReplyFollowsTheLinesBaudRate) {
    Start({"--pace"});
    termios settings{};
    tcgetattr(farEnd_, &settings);
    cfsetispeed(&settings, B1200);
    cfsetospeed(&settings, B1200);
    tcsetattr(farEnd_, TCSANOW, &settings);
    // 124 channels: 255 bytes at 1200 baud take 2.1 s.
    const auto start = std::chrono::steady_clock::now();
    Send(Request(0x01, kReadAD, {0x00, 0x7B}));
    EXPECT_EQ(Receive(255, 10000).size(), 255u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(SimulatorProgram, HangUpModuleTakesTheLineDownAndBringsItBack) {
    Start({"--hangup-ms", "400"});
    Send(Request(0xF8, kGetDI));
    // The far end is hung up; what it may still read is the start of the reply.
    const Bytes before = Receive(8, 1000);
    EXPECT_LE(before.size(), 3u);
    for (int tries = 0; tries < 100 && LinkExists(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(LinkExists()) << "the name stayed while the line was down";
    pollfd waiting{farEnd_, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 1000), 1);
    EXPECT_TRUE(waiting.revents & POLLHUP);
    close(farEnd_);
    farEnd_ = -1;

    const auto down = std::chrono::steady_clock::now();
    for (int tries = 0; tries < 300 && !LinkExists(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(LinkExists()) << "the line did not come back";
    EXPECT_GE(std::chrono::steady_clock::now() - down, std::chrono::milliseconds(250));
    Reconnect();
    Send(Request(0x01, kGetDI));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x01, kGetDI, {0xA4, 0x01})));
    EXPECT_EQ(Stop(SIGTERM), 0);
    EXPECT_FALSE(LinkExists());
}

TEST_F(SimulatorProgram, FloodModuleSendsItsBytesAndTheLineGoesOn) {
    Start({"--flood-bytes", "100000"});
    Send(Request(0xF9, kGetDI));
    EXPECT_EQ(Receive(100000, 10000), FloodBytes(100000));
    EXPECT_TRUE(Receive(1, 200).empty()) << "more than the flood";
    Send(Request(0x01, kGetDI));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x01, kGetDI, {0xA4, 0x01})));
}

TEST(SimulatorOptions, UnusableOptionsAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                  // no line
        {"--com", "3", "--link", "/tmp/x"},  // two lines
        {"--link", "/tmp/x", "--late-ms", "soon"},
        {"--link", "/tmp/x", "--flood-bytes", "-1"},
        {"--link", "/tmp/x", "--hangup-ms", "1e3"},
        {"--link", "/tmp/x", "extra"},
    };
    for (const auto& options : cases) {
        std::vector<std::string> args{TORVIQ_SIM_PROGRAM};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&quiet);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args.size();
    }
}

}  // namespace
}  // namespace torviq_sim
