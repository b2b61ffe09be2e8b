// The network link on POSIX sockets against torviq-sim on loopback, raw
// and RFC 2217: it opens once the server has acknowledged the rate, moves a
// request in one send and its reply unaltered, drops stale bytes, tells a
// line in use, nothing listening and a server gone, and never waits past a
// deadline it is given.
#include "link/net_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"

// The tests drive CNetLink directly, most of them against a simulator process of their own.
// CSimulator starts the program and learns its port, Address turns the text form into what the
// link takes, and BoundOpeningBy comes before OpenPort so that an opening cannot hang the test.
// Exchange then moves one request and its reply. Deadlines and elapsed times both come from
// ClockMicros, so they can be compared directly.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kGetDi3 = {0xA5, 0x03, 0x06, 0x21, 0xF3, 0x24};
const Bytes kDiReply3 = {0x5A, 0x03, 0x08, 0x21, 0xA6, 0x03, 0x53, 0x24};

// torviq-sim on the network; its port from the line it prints on start.
class CSimulator {
public:
    // The child writes its output to a scratch file, which is read again every 10 ms, up to 500
    // times (about 5 s). If no full line appears by then, port stays 0.
    explicit CSimulator(const std::string& mode) {
        char name[] = "/tmp/torviq-net-link-XXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        log = name;
        std::vector<std::string> args = {TORVIQ_SIM_PROGRAM, mode, "0"};
        std::vector<char*> argv;
        // argv points into the strings of args, so args must stay unchanged until posix_spawn
        // returns.
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t output;
        posix_spawn_file_actions_init(&output);
        posix_spawn_file_actions_addopen(&output, 1, log.c_str(), O_WRONLY | O_TRUNC, 0);
        posix_spawn(&pid, argv[0], &output, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&output);
        for (int tries = 0; tries < 500 && port == 0; ++tries) {
            std::ostringstream text;
            text << std::ifstream(log).rdbuf();
            const std::string first = text.str();
            // Waiting for the line's end keeps a half-written port number from being taken. The
            // number is what follows the last colon: "...:4001" gives 4001.
            if (first.find('\n') != std::string::npos) {
                port = std::atoi(first.substr(first.rfind(':') + 1).c_str());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ~CSimulator() { Stop(); }
    // Waiting for the child means the server is really gone on return. Resetting pid makes a
    // second call do nothing, so the destructor may follow an explicit Stop.
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            unlink(log.c_str());
        }
        pid = -1;
    }
    int port = 0;

private:
    std::string log;
    pid_t pid = -1;
};

// A text that does not parse marks the test failed but does not end it; the address is returned
// all the same.
LineAddress Address(const std::string& text) {
    LineAddress address;
    EXPECT_TRUE(ParseLineAddress(text.c_str(), address)) << text;
    return address;
}

// Binding with port 0 lets the system choose a free port, and getsockname reads which one. The
// socket never listens and is closed again, so a connection to that port is refused.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Rounds down to whole milliseconds: 299999 microseconds give 299.
std::int64_t MillisSince(std::int64_t startMicros) {
    return (ClockMicros() - startMicros) / 1000;
}

// One request and its reply, read by a deadline 1 s away.
Bytes Exchange(CNetLink& link, const Bytes& request, int replyLength) {
    link.DiscardInput();
    EXPECT_EQ(link.SendBytes(request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    Bytes reply(static_cast<std::size_t>(replyLength));
    const int got = link.ReadBy(reply.data(), replyLength, ClockMicros() + 1000000);
    // Cut to what arrived, so a short reply compares unequal to the expected bytes; no bytes or a
    // negative result gives an empty one.
    reply.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return reply;
}

class NetLinkOnSimulator : public ::testing::TestWithParam<const char*> {};

TEST_P(NetLinkOnSimulator, OpensAndMovesARequestAndItsReply) {
    CSimulator sim(std::string("--") + GetParam());
    ASSERT_GT(sim.port, 0);
    CNetLink link(Address(std::string(GetParam()) + "://127.0.0.1:" + std::to_string(sim.port)));
    link.BoundOpeningBy(1000);
    ASSERT_EQ(link.OpenPort(9600), 1) << NetOpenFailureText(link.LastFailure());
    EXPECT_EQ(link.LineRate(), 9600u);
    // Repeated rounds would show a byte left over from one exchange turning up in the next.
    for (int round = 0; round < 20; ++round) EXPECT_EQ(Exchange(link, kGetDi3, 8), kDiReply3);
    // The info reply holds 0xFF bytes: they arrive as they are.
    const Bytes info = Exchange(link, {0xA5, 0x01, 0x06, 0x00, 0xD0, 0x24}, 3);
    // Fatal on purpose, since the next line reads the third byte.
    ASSERT_EQ(info.size(), 3u);
    // The third byte counts the whole frame, as the 6 in the six-byte kGetDi3 does; three bytes
    // are already read, so a frame of 20 would leave 17.
    Bytes rest(info[2] - 3u);
    EXPECT_EQ(link.ReadBy(rest.data(), static_cast<int>(rest.size()), ClockMicros() + 1000000),
              static_cast<int>(rest.size()));
    // 0xFF is Telnet's escape byte, which RFC 2217 carries doubled on the wire. Without one in the
    // reply this test would not cover the undoubling.
    EXPECT_NE(std::find(rest.begin(), rest.end(), 0xFF), rest.end());
    EXPECT_EQ(link.OpenPort(9600), 1) << "open already: unchanged";
    EXPECT_EQ(link.ClosePort(), 1);
    EXPECT_EQ(link.ClosePort(), 1);
}

TEST_P(NetLinkOnSimulator, AServerWithAClientAlreadyIsInUse) {
    CSimulator sim(std::string("--") + GetParam());
    const LineAddress address =
        Address(std::string(GetParam()) + "://127.0.0.1:" + std::to_string(sim.port));
    CNetLink first(address);
    first.BoundOpeningBy(1000);
    ASSERT_EQ(first.OpenPort(9600), 1);
    CNetLink second(address);
    second.BoundOpeningBy(1000);
    const std::int64_t started = ClockMicros();
    EXPECT_EQ(second.OpenPort(9600), 0);
    EXPECT_LT(MillisSince(started), 1000 + 200);
    // The simulator closes a second client without a word.
    const NetOpenFailure expected =
        std::string(GetParam()) == "tcp" ? NetOpenFailure::kInUse : NetOpenFailure::kClosed;
    EXPECT_EQ(second.LastFailure(), expected);
    // The refused second client must not have disturbed the first one's connection.
    EXPECT_EQ(Exchange(first, kGetDi3, 8), kDiReply3);
}

TEST_P(NetLinkOnSimulator, AServerGoneIsAFailedLineThatWaitsOutItsDeadline) {
    auto sim = std::make_unique<CSimulator>(std::string("--") + GetParam());
    CNetLink link(Address(std::string(GetParam()) + "://127.0.0.1:" + std::to_string(sim->port)));
    link.BoundOpeningBy(1000);
    ASSERT_EQ(link.OpenPort(9600), 1);
    sim->Stop();
    // Gives the closed connection time to reach the link's socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    link.DiscardInput();
    // The result is not checked: a send after the peer has closed can still be accepted by the
    // local system.
    link.SendBytes(kGetDi3.data(), static_cast<int>(kGetDi3.size()));
    std::uint8_t reply[8];
    const std::int64_t started = ClockMicros();
    EXPECT_EQ(link.ReadBy(reply, 8, started + 300000), 0);
    // One millisecond below the 300 ms deadline, as tolerance. ReadBy must not return early just
    // because the line is dead.
    EXPECT_GE(MillisSince(started), 299);
    EXPECT_LT(MillisSince(started), 300 + 200);
    EXPECT_TRUE(link.PortFailed());
    EXPECT_EQ(link.BytesWaiting(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, NetLinkOnSimulator, ::testing::Values("tcp", "rfc2217"));

TEST(NetLink, NothingListeningIsRefusedAndAnUnknownNameIsNotFound) {
    CNetLink refused(Address("rfc2217://127.0.0.1:" + std::to_string(FreePort())));
    refused.BoundOpeningBy(1000);
    EXPECT_EQ(refused.OpenPort(9600), 0);
    EXPECT_EQ(refused.LastFailure(), NetOpenFailure::kRefused);
    // The top-level domain .invalid is reserved and never resolves. Depending on how fast the
    // resolver answers, the result is a name not found or the 1000 ms bound running out.
    CNetLink unknown(Address("tcp://no-such-host.invalid:4001"));
    unknown.BoundOpeningBy(1000);
    const std::int64_t started = ClockMicros();
    EXPECT_EQ(unknown.OpenPort(9600), 0);
    EXPECT_LT(MillisSince(started), 1000 + 200);
    EXPECT_TRUE(unknown.LastFailure() == NetOpenFailure::kNameNotFound ||
                unknown.LastFailure() == NetOpenFailure::kNoAnswer)
        << NetOpenFailureText(unknown.LastFailure());
}

TEST(NetLink, AClosedLinkMovesNothing) {
    // OpenPort is never called here, so nothing needs to listen on the port.
    CNetLink link(Address("tcp://127.0.0.1:1"));
    std::uint8_t byte = 0;
    EXPECT_EQ(link.SendBytes(&byte, 1), 0);
    EXPECT_EQ(link.BytesWaiting(), 0);
    EXPECT_EQ(link.ReadBy(&byte, 1, ClockMicros() + 1000000), 0);
    // A link that was never opened does not count as a failed line.
    EXPECT_FALSE(link.PortFailed());
}

}  // namespace
