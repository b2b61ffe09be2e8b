// Network line addresses: what is one, and what each part becomes.
#include "link/line_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs ParseLineAddress over a table of good texts and a table of bad ones, then HasScheme over
// both kinds of text. A good row lists the protocol, host and port that must come out, so a text
// that parses into the wrong parts fails too. Bad rows check the return value alone, not what is
// left in the address.
struct GoodCase {
    const char* text;
    LineProtocol protocol;
    const char* host;
    int port;
};

// The rows also fix how parts are normalised: the scheme matches in either case, brackets around
// an IPv6 host are dropped while its %eth0 zone stays, and port 0080 becomes decimal 80. Ports 1
// and 65535 are the ends of the accepted range.
const GoodCase kGood[] = {
    {"tcp://127.0.0.1:4001", LineProtocol::kTcp, "127.0.0.1", 4001},
    {"rfc2217://127.0.0.1:47217", LineProtocol::kRfc2217, "127.0.0.1", 47217},
    {"rfc2217://serial-server-3.plant.example:2001", LineProtocol::kRfc2217,
     "serial-server-3.plant.example", 2001},
    {"tcp://localhost:1", LineProtocol::kTcp, "localhost", 1},
    {"tcp://[::1]:65535", LineProtocol::kTcp, "::1", 65535},
    {"RFC2217://[fe80::1%eth0]:7000", LineProtocol::kRfc2217, "fe80::1%eth0", 7000},
    {"tcp://[::ffff:127.0.0.1]:23", LineProtocol::kTcp, "::ffff:127.0.0.1", 23},
    {"Tcp://my_host:0080", LineProtocol::kTcp, "my_host", 80},
};

TEST(LineAddress, TakesEachFormOfHost) {
    for (const GoodCase& c : kGood) {
        SCOPED_TRACE(c.text);
        LineAddress address;
        ASSERT_TRUE(ParseLineAddress(c.text, address));
        EXPECT_EQ(address.protocol, c.protocol);
        EXPECT_STREQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_TRUE(HasScheme(c.text));
    }
}

TEST(LineAddress, RefusesAnythingElse) {
    // Both strings must outlive kBad, which keeps only the pointer from c_str().
    const std::string longName(256, 'a');
    const std::string tooLong = "tcp://" + longName + ":1";
    const char* const kBad[] = {
        "",
        "tcp://",
        "tcp://host",
        "tcp://host:",
        "tcp://:4001",
        "tcp://host:0",
        "tcp://host:65536",
        "tcp://host:99999999999999999999",
        "tcp://host:-1",
        "tcp://host:+1",
        "tcp://host:40 01",
        "tcp://host:4001/",
        "tcp://host:4001?ign_set_control",
        "tcp://user@host:4001",
        "tcp://ho st:4001",
        "tcp://host..example:4001",
        "tcp://.host:4001",
        "tcp://-host:4001",
        "tcp://host-:4001",
        "tcp://::1:4001",
        "tcp://[::1:4001",
        "tcp://[::1]4001",
        "tcp://[]:4001",
        "tcp://[127.0.0.1]:4001",
        "tcp://[::g]:4001",
        "tcp://[fe80::1%]:4001",
        "udp://host:4001",
        "socket://host:4001",
        "telnet://host:4001",
        "rfc2217:/host:4001",
        "rfc2217//host:4001",
        "tcp:host:4001",
        "/dev/ttyUSB0",
        "COM3",
        tooLong.c_str(),
    };
    for (const char* text : kBad) {
        SCOPED_TRACE(text);
        LineAddress address;
        EXPECT_FALSE(ParseLineAddress(text, address));
    }
    LineAddress address;
    EXPECT_FALSE(ParseLineAddress(nullptr, address));
}

TEST(LineAddress, HasSchemeTellsAddressesFromDevicePaths) {
    EXPECT_TRUE(HasScheme("udp://host:1"));
    EXPECT_TRUE(HasScheme("socket://x"));
    EXPECT_TRUE(HasScheme("a+b.c-d://"));
    EXPECT_FALSE(HasScheme("/dev/ttyS0"));
    EXPECT_FALSE(HasScheme("./tcp://x"));
    EXPECT_FALSE(HasScheme("1tcp://x"));
    EXPECT_FALSE(HasScheme("tcp:/x"));
    EXPECT_FALSE(HasScheme(""));
    EXPECT_FALSE(HasScheme(nullptr));
}

}  // namespace
