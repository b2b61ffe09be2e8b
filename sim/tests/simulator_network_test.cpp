// torviq-sim on a TCP port: raw and as RFC 2217, one client at a time,
// with the client's going away as the line's closing; --log shows the
// Telnet negotiation.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "spawn_logged.h"
#include "test_bytes.h"

namespace torviq_sim {
namespace {

constexpr uint8_t kIac = 255, kWill = 251, kDo = 253, kWont = 252, kDont = 254, kSb = 250,
                  kSe = 240;

class SimulatorOnTheNetwork : public ::testing::Test {
protected:
    void TearDown() override {
        for (int fd : sockets_) close(fd);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the simulator with `options` and returns the port it serves,
    // from its first line.
    int Start(std::vector<std::string> options) {
        std::vector<std::string> args{TORVIQ_SIM_PROGRAM};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_TRUE(SpawnLogged(args, log_, pid_));
        for (int tries = 0; tries < 500; ++tries) {
            const std::string text = Log();
            const size_t end = text.find('\n');
            if (end != std::string::npos) {
                const std::string first = text.substr(0, end);
                return std::atoi(first.substr(first.rfind(':') + 1).c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the simulator did not say where it serves";
        return 0;
    }

    std::string Log() const {
        std::ostringstream text;
        text << std::ifstream(log_).rdbuf();
        return text.str();
    }

    int Connect(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockets_.push_back(fd);
        return fd;
    }

    static void Send(int fd, const Bytes& bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `count` bytes are in (or, with count 0, a whole frame
    // with each 0xFF counted once), the peer closes, or 2 s pass.
    static Bytes Receive(int fd, size_t count) {
        Bytes got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        auto done = [&]() {
            if (count > 0) return got.size() >= count;
            size_t doubled = 0;
            for (size_t i = 0; i + 1 < got.size(); ++i) {
                if (got[i] == 0xFF && got[i + 1] == 0xFF) ++doubled, ++i;
            }
            return got.size() >= 3 && got.size() - doubled >= got[2];
        };
        while (!done() && std::chrono::steady_clock::now() < until) {
            pollfd waiting{fd, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0) continue;
            uint8_t buffer[512];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    ScratchDir scratch_;
    std::string log_ = scratch_.Path("sim.log");
    pid_t pid_ = -1;
    std::vector<int> sockets_;
};

TEST_F(SimulatorOnTheNetwork, RawTcpCarriesTheBytesAsTheyAreToOneClientAtATime) {
    const int port = Start({"--tcp", "0"});
    ASSERT_GT(port, 0);
    EXPECT_NE(Log().find("torviq-sim: serving tcp://127.0.0.1:" + std::to_string(port)),
              std::string::npos);
    const int client = Connect(port);
    // The info reply of module 1 holds 0xFF (wordC 0xFF01): not doubled.
    Send(client, Request(0x01, 0x00));
    const Bytes reply = Receive(client, 0);
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply[0], 0x5A);
    EXPECT_EQ(reply.size(), reply[2]);
    // A second client is closed at once; the first keeps the line.
    const int second = Connect(port);
    EXPECT_TRUE(Receive(second, 1).empty());
    Send(client, Hex("A5 03 06 21 F3 24"));
    EXPECT_EQ(Receive(client, 8).size(), 8u);
}

TEST_F(SimulatorOnTheNetwork, Rfc2217SetsThePortAnswersEachSettingAndDoublesFF) {
    const int port = Start({"--rfc2217", "127.0.0.1:0", "--log"});
    ASSERT_GT(port, 0);
    const int client = Connect(port);
    // Offers, an option nobody here knows, and the rate 0x0001C2FF (its
    // 0xFF doubled), all in one segment.
    Send(client, {kIac, kWill, 0,  kIac, kDo,  0,    kIac, kWill, 44,   kIac, kDo, 24,
                  kIac, kSb,   44, 1,    0x00, 0x01, 0xC2, 0xFF,  0xFF, kIac, kSe});
    const Bytes answers = Receive(client, 9 + 3 + 10);
    const Bytes expected = {kIac, kDo, 0,  kIac, kWill, 0,    kIac, kDo,  44,   kIac, kWont, 24,
                            kIac, kSb, 44, 101,  0x00,  0x01, 0xC2, 0xFF, 0xFF, kIac, kSe};
    EXPECT_EQ(answers, expected);
    // A request with a 0xFF sent doubled; the info reply's 0xFF comes doubled.
    Bytes request = Request(0x01, 0x00);
    Bytes escaped;
    for (uint8_t byte : request) {
        escaped.push_back(byte);
        if (byte == 0xFF) escaped.push_back(0xFF);
    }
    Send(client, escaped);
    const Bytes reply = Receive(client, 0);
    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(reply[0], 0x5A);
    Bytes unescaped;
    for (size_t i = 0; i < reply.size(); ++i) {
        unescaped.push_back(reply[i]);
        if (reply[i] == 0xFF) {
            ASSERT_LT(i + 1, reply.size());
            EXPECT_EQ(reply[++i], 0xFF) << "a lone 0xFF at " << i;
        }
    }
    EXPECT_EQ(unescaped.size(), reply[2]);
    EXPECT_GT(reply.size(), unescaped.size()) << "the reply's 0xFF bytes are doubled";
    close(client);
    sockets_.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string log = Log();
    for (const char* line :
         {"net    < WILL COM-PORT-OPTION", "net    > DO COM-PORT-OPTION", "net    < DO 24",
          "net    > WONT 24", "net    < SB COM-PORT-OPTION SET-BAUDRATE 115455",
          "net    > SB COM-PORT-OPTION SET-BAUDRATE 115455", "(line closed by the program)"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
}

}  // namespace
}  // namespace torviq_sim
