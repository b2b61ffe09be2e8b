// The simulator killed while a device is open on its line, then started
// again at the same path, as a USB adapter unplugged and plugged back in
// (same /dev/serial/by-id name). The test runs the simulator itself. While
// the port is missing every call waits out its time-out and returns
// RESULT_NO_REPLY, and TORVIQ_InitDevice returns 0; once the simulator is
// back the same device works again, by itself at its next call or through
// TORVIQ_InitDevice.
//   linux_sim_restart [gtest options] --sim PATH --link PATH --port N [--log PATH]
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "millis_since.h"
#include "torviq_dll.h"

namespace {

std::string simulatorPath;
std::string linkPath;
std::string logPath;  // the simulator runs' --log output, one after the other
int comPort = 0;

constexpr int kBaudRate = 9600;
constexpr int kReplyTimeoutMs = 200;

using linux_tests::MillisSince;

// One run of the simulator at linkPath.
class SimulatorProcess {
public:
    ~SimulatorProcess() { Stop(SIGTERM); }

    // Starts it and waits until it has published the link; the path is the
    // test's, and whatever an earlier run left there goes first.
    bool Start() {
        unlink(linkPath.c_str());
        pid = fork();
        if (pid == 0) {
            if (!logPath.empty()) {
                const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                if (log >= 0) dup2(log, STDOUT_FILENO);
            }
            const char* args[] = {simulatorPath.c_str(), "--link", linkPath.c_str(), "--log",
                                  nullptr};
            execv(args[0], const_cast<char* const*>(args));
            _exit(127);
        }
        const auto start = std::chrono::steady_clock::now();
        while (access(linkPath.c_str(), F_OK) != 0) {
            if (pid < 0 || waitpid(pid, nullptr, WNOHANG) != 0 || MillisSince(start) > 10000) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Ends it with `signal` and waits for it. SIGTERM lets it remove its
    // link; after SIGKILL the link is left leading to a pty number that the
    // system soon hands to another program, so it is removed here, as udev
    // removes the name of an unplugged adapter.
    void Stop(int signal) {
        if (pid <= 0) return;
        kill(pid, signal);
        waitpid(pid, nullptr, 0);
        pid = -1;
        unlink(linkPath.c_str());
    }

private:
    pid_t pid = -1;
};

class SimulatorRestart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simulator.Start()) << "the simulator did not start";
        device = TORVIQ_CreateDevice(comPort);
        ASSERT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
        ExpectWorks();
    }
    void TearDown() override { EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1); }

    void ExpectWorks() {
        LineStates states = {};
        EXPECT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_OK);
        EXPECT_EQ(states[8], 1);  // module 1: bit 0 of its address
    }

    // `calls` module calls on the missing port: each RESULT_NO_REPLY, and
    // only once its time-out has passed.
    void ExpectCallsWaitTheirTimeOut(int calls) {
        for (int call = 0; call < calls; ++call) {
            LineStates states;
            std::memset(states, 0x77, sizeof states);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(TORVIQ_GetDeviceDI(device, 1, states), RESULT_NO_REPLY);
            const long ms = MillisSince(start);
            EXPECT_GE(ms, kReplyTimeoutMs) << "call " << call << " returned before its time-out";
            EXPECT_LT(ms, 5 * kReplyTimeoutMs) << "call " << call;
            EXPECT_EQ(states[0], 0x77);
        }
    }

    SimulatorProcess simulator;
    TORVIQ_HANDLE device = 0;
};

struct RestartCase {
    const char* name;
    int stopSignal;
    bool throughInit;  // else the next module call reopens the port
};

class SimulatorRestartCase : public SimulatorRestart,
                             public ::testing::WithParamInterface<RestartCase> {};

TEST_P(SimulatorRestartCase, DeviceWorksAgainOnceTheSimulatorIsBack) {
    simulator.Stop(GetParam().stopSignal);
    ExpectCallsWaitTheirTimeOut(2);
    EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 0);

    ASSERT_TRUE(simulator.Start()) << "the simulator did not start again";
    if (GetParam().throughInit) {
        EXPECT_EQ(TORVIQ_InitDevice(device, kBaudRate, 0, kReplyTimeoutMs), 1);
    }
    ExpectWorks();
    // The port is this device's again: another device is refused.
    TORVIQ_HANDLE other = TORVIQ_CreateDevice(comPort);
    EXPECT_EQ(TORVIQ_InitDevice(other, kBaudRate, 0, kReplyTimeoutMs), 0);
    EXPECT_EQ(TORVIQ_ReleaseDevice(other), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SimulatorRestartCase,
    ::testing::Values(RestartCase{"KilledThenStartedByTheNextCall", SIGKILL, false},
                      RestartCase{"KilledThenStartedThroughInitDevice", SIGKILL, true},
                      RestartCase{"StoppedThenStartedByTheNextCall", SIGTERM, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorRestart, PortThatStaysMissingKeepsEveryCallAtItsTimeOut) {
    simulator.Stop(SIGKILL);
    ExpectCallsWaitTheirTimeOut(5);
}

std::string TextOption(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    simulatorPath = TextOption(argc, argv, "--sim");
    linkPath = TextOption(argc, argv, "--link");
    logPath = TextOption(argc, argv, "--log");
    comPort = std::atoi(TextOption(argc, argv, "--port").c_str());
    if (simulatorPath.empty() || linkPath.empty() || comPort <= 0) {
        std::fprintf(stderr,
                     "usage: %s [gtest options] --sim PATH --link PATH --port N [--log PATH]\n",
                     argv[0]);
        return 2;
    }
    if (!logPath.empty()) close(open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    // The library finds the port at the link, whichever pty it leads to.
    setenv(("TORVIQ_COM" + std::to_string(comPort)).c_str(), linkPath.c_str(), 1);
    return RUN_ALL_TESTS();
}
