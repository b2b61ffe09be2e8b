// torviq-sim as a program: it serves the published line, stops cleanly on
// SIGTERM and SIGINT, removes its link and no other, refuses a name that
// exists, starts each program that opens the line on a quiet line, reports
// problems in --strict mode through its exit status, and refuses unusable
// options with a message that names them.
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
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "module_line.h"
#include "scratch_dir.h"
#include "spawn_logged.h"
#include "test_bytes.h"

// Runs torviq-sim as a child process and judges it from outside: by the bytes on its line, the
// link's presence, its log, its stderr and its exit status. In the SimulatorProgram fixture, Start
// spawns the child, waits for the link and opens it; Send and Receive then talk through that
// descriptor, and Stop signals the child and collects its status. The tests share the fixture's
// process id and far-end descriptor, so a second Start needs a Stop and a CloseFarEnd first.
// RunToEnd serves the runs that are expected to end by themselves with an error, and needs no
// fixture.
extern char** environ;

namespace torviq_sim {
namespace {

// Takes a snapshot, so a log still being written may end in the middle of a line. A file that
// cannot be opened reads as empty text instead of failing the test.
std::string ReadFile(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Owns one simulator process and one open descriptor on its line. 0 in pid_ and -1 in farEnd_ mean
// there is nothing to release, and TearDown relies on that.
class SimulatorProgram : public ::testing::Test {
protected:
    // Also runs after a failed assertion, when Stop may not have been reached. SIGKILL cannot be
    // handled, so the waitpid here does not hang on a stuck simulator; a link left that way goes
    // with the scratch folder.
    void TearDown() override {
        if (farEnd_ >= 0) close(farEnd_);
        // The check matters because kill with 0 would signal the test's own process group.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the simulator with `options` plus --link and opens the line.
    void Start(std::vector<std::string> options) {
        std::vector<std::string> args{TORVIQ_SIM_PROGRAM, "--link", link_};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_TRUE(SpawnLogged(args, log_, pid_));
        // Waits up to 5 s (500 tries of 10 ms). The link's appearance is the sign that the line
        // can be opened.
        for (int tries = 0; tries < 500 && !LinkExists(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(LinkExists()) << "the simulator did not publish " << link_;
        Reconnect();
    }

    // Opens the published line as the far end, in raw mode.
    void Reconnect() {
        // Overwrites farEnd_ without closing it, so the caller closes the old descriptor first.
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
        farEnd_ = open(link_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(farEnd_, 0);
        termios settings{};
        tcgetattr(farEnd_, &settings);
        // In the default mode the terminal would hold input back until a newline, echo it and
        // translate some bytes, which would spoil binary frames.
        cfmakeraw(&settings);
        tcsetattr(farEnd_, TCSANOW, &settings);
    }

    // lstat looks at the name itself, so a link whose target is gone still counts as existing. The
    // tests for a left-behind link depend on this.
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
        // A fixed deadline rather than a timeout per read, so bytes trickling in cannot stretch
        // the wait. On a timeout, hang-up or read error the caller gets what has arrived so far,
        // possibly nothing.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (received.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd waiting{farEnd_, POLLIN, 0};
            if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buffer[600];
            // Never reads past `count`: surplus bytes stay in the terminal for the next call. That
            // is what lets a following Receive(1, 200) detect that too much was sent.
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
        // The process is reaped and its id may be reused, so TearDown must not signal it again.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void CloseFarEnd() {
        close(farEnd_);
        // Keeps TearDown from closing the number a second time, when it might belong to another
        // file.
        farEnd_ = -1;
    }

    // What the simulator printed on stdout so far (its --log).
    std::string Log() const { return ReadFile(log_); }

    // Must stay ahead of link_ and log_, whose initializers call it; members are initialized in
    // the order of declaration.
    ScratchDir scratch_;
    const std::string link_ = scratch_.Path("line");
    const std::string log_ = scratch_.Path("sim.log");
    pid_t pid_ = 0;
    int farEnd_ = -1;
};

TEST_F(SimulatorProgram, AnswersSimulatedModulesOnlyAndStopsCleanly) {
    Start({});
    Send(Request(0x20, kGetDI));  // not simulated: no answer
    Send(Request(0x01, kGetDI));
    // The data bytes follow from the address: 0x01 ^ 0xA5 = 0xA4, then 0x01 itself. An answer to
    // the earlier request to 0x20 would come first and break this comparison.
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
    // The third byte of a frame is its length, so this one announces 0x40 = 64 bytes and delivers
    // three.
    Send(Hex("00 FF A5 01 40"));  // noise, then a frame that never completes
    // Six times the 50 ms frame gap, so the next request comes well after the gap and not as more
    // bytes of the unfinished frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Send(Request(0x02, kGetDO));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x02, kGetDO, {0x00, 0x00})));
}

TEST_F(SimulatorProgram, StrictModeFailsOnADroppedFrame) {
    Start({"--strict"});
    Send(Hex("A5 01 06 00 D1 24"));  // wrong checksum
    Send(Request(0x01, kGetDI));
    // Receiving the reply before stopping also shows that the bad frame ahead of it has been dealt
    // with, so the exit status can be relied on.
    EXPECT_EQ(Receive(8, 3000).size(), 8u);  // the line goes on serving
    EXPECT_EQ(Stop(SIGTERM), 1);
    EXPECT_FALSE(LinkExists());
}

TEST_F(SimulatorProgram, StrictModeFailsOnARequestAModuleCannotTake) {
    Start({"--strict"});
    Send(Request(0x01, kReadAD, {0x05, 0x04}));  // reversed range
    // The silence is expected, and the 300 ms also give the simulator time to read the request
    // before it is stopped.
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
    // The same rule as for module 1: 0xF5 ^ 0xA5 = 0x50, then 0xF5.
    EXPECT_EQ(ToHex(Receive(8, 5000)), ToHex(MakeReply(0xF5, kGetDI, {0xF5 ^ 0xA5, 0xF5})));
}

// An echoing line sends every byte back as it arrives: a request sent in
// pieces comes back piece by piece, and only then the reply; noise and
// requests to absent modules are echoed too.
TEST_F(SimulatorProgram, EchoingLineSendsTheRequestBackBeforeTheReply) {
    Start({"--echo", "--log"});
    const Bytes request = Request(0x01, kGetDI);
    // Half of the 6-byte request. Its echo must come back before the rest is sent, so a simulator
    // that echoed only whole frames would fail here.
    Send(Bytes(request.begin(), request.begin() + 3));
    EXPECT_EQ(ToHex(Receive(3, 3000)), ToHex(Bytes(request.begin(), request.begin() + 3)));
    Send(Bytes(request.begin() + 3, request.end()));
    EXPECT_EQ(ToHex(Receive(3, 3000)), ToHex(Bytes(request.begin() + 3, request.end())));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x01, kGetDI, {0xA4, 0x01})));

    const Bytes absent = Request(0x20, kGetDI);
    Send(absent);
    EXPECT_EQ(ToHex(Receive(absent.size(), 3000)), ToHex(absent));
    EXPECT_TRUE(Receive(1, 200).empty()) << "more than the echo";
    // The log is read only after the echo has arrived and the line has been silent for 200 ms,
    // which leaves time for the entry to be written.
    EXPECT_NE(Log().find("echo " + ToHex(absent)), std::string::npos) << Log();
}

TEST_F(SimulatorProgram, PacedReplyFollowsTheLinesBaudRate) {
    Start({"--pace"});
    termios settings{};
    // Starts from the raw settings made by Reconnect, so only the speed changes. The speed is set
    // on the far end, and the simulator has to pick it up from there.
    tcgetattr(farEnd_, &settings);
    cfsetispeed(&settings, B1200);
    cfsetospeed(&settings, B1200);
    tcsetattr(farEnd_, TCSANOW, &settings);
    // 124 channels: 255 bytes at 1200 baud take 2.1 s, after the request's
    // 8 bytes. Each byte leaves at its own time: none may arrive before the
    // request and it have crossed the wire (a late one is no fault).
    const auto start = std::chrono::steady_clock::now();
    // Channels 0x00 to 0x7B are 0 to 123, hence the 124 channels.
    const Bytes request = Request(0x01, kReadAD, {0x00, 0x7B});
    Send(request);
    std::vector<std::chrono::microseconds> arrivals;
    for (size_t got = 0; got < 255;) {
        // The 10 s limit is far above the 2.1 s the reply takes, so a slow machine does not cut
        // the reply short.
        const Bytes bytes = Receive(255 - got, 10000);
        if (bytes.empty()) break;
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < bytes.size(); ++i) {
            arrivals.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now - start));
        }
        got += bytes.size();
    }
    ASSERT_EQ(arrivals.size(), 255u);
    for (size_t i = 0; i < arrivals.size(); ++i) {
        // A byte takes 10 bits on the wire: start, eight data and stop. Reply byte 0 is the ninth
        // byte after the 8-byte request, so it is due at 9 * 10 * 1000000 / 1200 = 75000 us; byte
        // 254 is due at 263 * 10 * 1000000 / 1200 = 2191666 us. The clock starts before the
        // request is written, so delays only make the measured times larger.
        const auto wireUs = static_cast<long long>((request.size() + i + 1) * 10 * 1000000 / 1200);
        EXPECT_GE(arrivals[i].count(), wireUs) << "byte " << i << " came before its time";
    }
}

TEST_F(SimulatorProgram, HangUpModuleTakesTheLineDownAndBringsItBack) {
    Start({"--hangup-ms", "400"});
    Send(Request(0xF8, kGetDI));
    // The far end is hung up; what it may still read is the start of the reply.
    const Bytes before = Receive(8, 1000);
    EXPECT_LE(before.size(), 3u);
    // The hang-up and the removal of the name are separate steps, so the name gets up to 500 ms to
    // disappear.
    for (int tries = 0; tries < 100 && LinkExists(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(LinkExists()) << "the name stayed while the line was down";
    pollfd waiting{farEnd_, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 1000), 1);
    // poll reports POLLHUP even though only POLLIN was asked for.
    EXPECT_TRUE(waiting.revents & POLLHUP);
    close(farEnd_);
    farEnd_ = -1;

    const auto down = std::chrono::steady_clock::now();
    for (int tries = 0; tries < 300 && !LinkExists(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(LinkExists()) << "the line did not come back";
    // The count starts only after the hang-up was noticed, the name was gone and the old
    // descriptor was closed. The bound of 250 ms leaves 150 ms of the configured 400 ms for those
    // steps.
    EXPECT_GE(std::chrono::steady_clock::now() - down, std::chrono::milliseconds(250));
    // A new descriptor is needed: the old one stays hung up even when the name is back.
    Reconnect();
    Send(Request(0x01, kGetDI));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x01, kGetDI, {0xA4, 0x01})));
    EXPECT_EQ(Stop(SIGTERM), 0);
    EXPECT_FALSE(LinkExists());
}

TEST_F(SimulatorProgram, FloodModuleSendsItsBytesAndTheLineGoesOn) {
    Start({"--flood-bytes", "100000"});
    Send(Request(0xF9, kGetDI));
    // Compares content as well as length, so a lost, repeated or reordered byte fails. Receive
    // takes at most 600 bytes per read, which makes at least 167 reads.
    EXPECT_EQ(Receive(100000, 10000), FloodBytes(100000));
    EXPECT_TRUE(Receive(1, 200).empty()) << "more than the flood";
    Send(Request(0x01, kGetDI));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x01, kGetDI, {0xA4, 0x01})));
}

// The number in the log's last "line opened; N bytes left from before
// dropped"; -1 when there is none.
long DroppedOnReopen(const std::string& log) {
    const std::string opened = "line opened; ";
    const size_t at = log.rfind(opened);
    return at == std::string::npos ? -1 : std::stol(log.substr(at + opened.size()));
}

TEST_F(SimulatorProgram, BytesLeftForAProgramThatClosedTheLineAreDropped) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        uint8_t module;
        long dropped;  // 0: some, as many as had not gone out
    };
    // The late reply is dropped whole, so its count is exactly 8. How much of the flood has gone
    // out before the close depends on timing, so there only a count above zero can be expected.
    const Case cases[] = {
        {"late reply", {"--late-ms", "300"}, 0xF5, 8},
        {"flood", {"--flood-bytes", "200000"}, 0xF9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.push_back("--log");
        Start(options);
        Send(Request(c.module, kGetDI));
        if (c.module == 0xF9) {
            // Without this wait the line could close before the flood begins, leaving nothing to
            // drop.
            EXPECT_EQ(Receive(100, 3000).size(), 100u);  // the flood is under way
        }
        CloseFarEnd();
        // The reply falls due 300 ms after the request, while nobody has the line open; the
        // reopening follows about 200 ms later.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the late reply is due
        Reconnect();
        EXPECT_TRUE(Receive(1, 300).empty()) << "the reopened line was not quiet";
        Send(Request(0x01, kGetDI));
        EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x01, kGetDI, {0xA4, 0x01})));
        // Stopping before the log is read means that everything the simulator had to print is
        // there. It also frees the link's name for the next case.
        EXPECT_EQ(Stop(SIGTERM), 0);
        if (c.dropped > 0) {
            EXPECT_EQ(DroppedOnReopen(Log()), c.dropped) << Log();
        } else {
            EXPECT_GT(DroppedOnReopen(Log()), 0) << Log();
        }
        CloseFarEnd();
    }
}

// The counterpart of the test above: with the same delay but no closing in between, the reply must
// arrive, so lateness alone is no reason to drop it.
TEST_F(SimulatorProgram, ALineTheProgramKeepsOpenKeepsItsLateReply) {
    Start({"--late-ms", "300"});
    Send(Request(0xF5, kGetDI));
    EXPECT_EQ(Receive(8, 3000).size(), 8u);
}

// Runs the simulator to its end with `options`; returns its exit status
// and what it wrote on stderr.
int RunToEnd(const std::vector<std::string>& options, std::string& errors,
             const ScratchDir& scratch) {
    // argv points into these strings, so args must not change or go away before posix_spawn
    // returns.
    std::vector<std::string> args{TORVIQ_SIM_PROGRAM};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const std::string errorFile = scratch.Path("stderr");
    posix_spawn_file_actions_t capture;
    // The child's stdout is discarded and its stderr goes to a file. The file is truncated on each
    // run, so messages of an earlier case cannot be mistaken for this one's.
    posix_spawn_file_actions_init(&capture);
    posix_spawn_file_actions_addopen(&capture, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&capture, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    // posix_spawn returns the error number itself. On failure the function gives -1 and leaves
    // `errors` as it was.
    const int spawned = posix_spawn(&pid, argv[0], &capture, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&capture);
    if (spawned != 0) return -1;
    int status = 0;
    // Has no time limit, so `options` must be ones that make the program end by itself. If it
    // began to serve, the test would hang here.
    waitpid(pid, &status, 0);
    errors = ReadFile(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SimulatorProgram, RefusesALinkThatAnotherSimulatorHoldsAndLeavesIt) {
    Start({});
    std::string errors;
    EXPECT_EQ(RunToEnd({"--link", link_}, errors, scratch_), 1);
    EXPECT_NE(errors.find(link_ + " is taken: it leads to /dev/pts/"), std::string::npos) << errors;
    // The refusal has to name the process that holds the line, which is the fixture's own child.
    EXPECT_NE(errors.find("process " + std::to_string(pid_) + " (torviq-sim)"), std::string::npos)
        << errors;
    // The first simulator still serves its line under its name.
    CloseFarEnd();
    Reconnect();
    Send(Request(0x01, kGetDI));
    EXPECT_EQ(ToHex(Receive(8, 3000)), ToHex(MakeReply(0x01, kGetDI, {0xA4, 0x01})));
}

TEST(SimulatorLinks, RefusesAnyNameThatExistsAndLeavesItAsItWas) {
    ScratchDir scratch;
    const std::string link = scratch.Path("line");
    const std::string file = scratch.Path("file");
    // Creates an empty file and closes it at once, so that it exists but no process holds it open.
    std::fclose(std::fopen(file.c_str(), "w"));
    struct Case {
        const char* name;
        std::string target;  // "" for a plain file at the name
        std::string said;
    };
    const Case cases[] = {
        {"a link to a file nobody holds", file,
         link + " is taken: it leads to " + file + ", which no process holds open"},
        {"a link left by a killed simulator", "/dev/pts/no-such-pty",
         link + " is taken: it leads to /dev/pts/no-such-pty, which does not exist"},
        {"a plain file", "", link + " exists and is not a symlink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target.empty()) {
            std::fclose(std::fopen(link.c_str(), "w"));
        } else {
            ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
        }
        std::string errors;
        EXPECT_EQ(RunToEnd({"--link", link}, errors, scratch), 1);
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        // Zero-filled and read one byte short of its size, because readlink does not terminate
        // what it writes.
        char target[256] = {};
        EXPECT_EQ(readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "", c.target)
            << "the name was changed";
        // Frees the name for the next case, since symlink fails on one that exists.
        unlink(link.c_str());
    }
}

TEST(SimulatorOptions, OptionErrorsNameTheOptionGiveOneUsageLineAndExit2) {
    ScratchDir scratch;
    const std::string link = scratch.Path("line");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--com", "abc"}, "--com abc: not a number"},
        {{"--com", "3x"}, "--com 3x: not a number"},
        {{"--com", ""}, "--com : not a number"},
        {{"--com", "0"}, "--com 0: ports start at 1"},
        {{"--com", "-2"}, "--com -2: ports start at 1"},
        {{"--com", "256"}, "--com 256: ports go up to 255"},
        {{"--com", "3", "--link", link}, "--com, --link, --tcp and --rfc2217: give one"},
        {{"--link", link, "--tcp", "4001"}, "--com, --link, --tcp and --rfc2217: give one"},
        {{"--tcp", "4001", "--rfc2217", "4002"}, "--tcp and --rfc2217: give one"},
        {{"--tcp", "port"}, "--tcp port: not a number"},
        {{"--rfc2217", "127.0.0.1:65536"}, "--rfc2217 65536: at most 65535"},
        {{"--tcp", "::1:4001"}, "--tcp ::1:4001: give [HOST:]PORT, an IPv6 address in brackets"},
        {{"--tcp", "[::1]4001"}, "--tcp [::1]4001: an IPv6 address goes in brackets, then :PORT"},
        {{"--tcp", ":4001"}, "--tcp :4001: give [HOST:]PORT, an IPv6 address in brackets"},
        {{}, "give --com N, --link PATH, --tcp or --rfc2217"},
        {{"--link", link, "--wine-prefix", "/tmp"}, "--wine-prefix: only with --com"},
        {{"--link", link, "--late-ms", "soon"}, "--late-ms soon: not a number"},
        {{"--link", link, "--late-ms", "600001"}, "--late-ms 600001: at most 600000"},
        {{"--link", link, "--flood-bytes", "-1"}, "--flood-bytes -1: at least 0"},
        {{"--link", link, "--hangup-ms", "1e3"}, "--hangup-ms 1e3: not a number"},
        {{"--link", link, "extra"}, "extra: unexpected argument"},
        {{"--link", link, "--bogus"}, "--bogus: unknown option"},
        {{"--link"}, "--link: needs a value"},
    };
    for (const auto& [options, message] : cases) {
        SCOPED_TRACE(message);
        std::string errors;
        // Status 2 marks unusable options; the tests of taken links and of a missing prefix expect
        // 1.
        EXPECT_EQ(RunToEnd(options, errors, scratch), 2);
        // Compares the whole of stderr, so a further warning or a second usage line fails too. A
        // change to the usage text has to be made here as well.
        EXPECT_EQ(errors, "torviq-sim: " + message +
                              "\nusage: torviq-sim --com N [--wine-prefix DIR] [options] | "
                              "--link PATH [options] | --tcp|--rfc2217 [HOST:]PORT [options] "
                              "(--help lists them)\n");
    }
}

TEST(SimulatorOptions, AMissingWinePrefixSaysToRunWineboot) {
    ScratchDir scratch;
    const std::string prefix = scratch.Path("no-prefix");
    std::string errors;
    // The options themselves are well formed and the folder is simply never created, so the status
    // is 1 and not 2.
    EXPECT_EQ(RunToEnd({"--com", "3", "--wine-prefix", prefix}, errors, scratch), 1);
    EXPECT_NE(errors.find(prefix + " is not a Wine prefix"), std::string::npos) << errors;
    EXPECT_NE(errors.find("WINEPREFIX=" + prefix + " wineboot"), std::string::npos) << errors;
}

}  // namespace
}  // namespace torviq_sim
