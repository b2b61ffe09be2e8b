// The seed inputs of the Telnet fuzzer: a server's set-up and its refusals,
// unknown options, data with 0xFF and CR, cut subnegotiations. Each must
// pass the fuzzer's checks, so the checks are known to accept a sound
// session. With a folder argument the seeds are also written there.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "link/telnet.h"
#include "telnet_check.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// Frames a payload as a subnegotiation: {102, 8} becomes 3 + 2 + 2 = 7 bytes. The payload is not
// escaped, so the caller must double any 0xFF in it.
Bytes Sub(const Bytes& payload) {
    Bytes sub = {kIac, kSb, kComPort};
    sub.insert(sub.end(), payload.begin(), payload.end());
    sub.insert(sub.end(), {kIac, kSe});
    return sub;
}

// Joins the parts as they are, so a seed's first part must be the stride byte that
// CheckTelnetStream takes off the front.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Seed {
    const char* name;
    Bytes input;  // the stride byte, then the stream
};

const Bytes kDoComPort = {kIac, kDo, kComPort};
// The last four bytes are the rate, high byte first: 0x25 * 256 + 0x80 = 9472 + 128 = 9600.
const Bytes kAck9600 = Sub({101, 0x00, 0x00, 0x25, 0x80});
const Bytes kReply = {0x5A, 0x01, 0x08, 0x21, 0xFF, 0xFF, 0x0D, 0x24};

// A stride byte of 3 gives pieces of 1 + 3 = 4, so the first piece of set_up_then_reply ends one
// byte into kAck9600. {3} is a vector of one byte, while Bytes(40, 0x55) is forty. The refused
// rate is 0x4B00 = 19200, not the 9600 asked for.
std::vector<Seed> Seeds() {
    // This is kReply with each 0xFF doubled, as Telnet data must be: eight bytes become ten.
    const Bytes escapedReply = {0x5A, 0x01, 0x08, 0x21, 0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x24};
    return {
        {"set_up", Cat({{0},
                        {kIac, kDo, kBinary, kIac, kWill, kBinary},
                        kDoComPort,
                        Sub({102, 8}),
                        Sub({103, 1}),
                        Sub({104, 1}),
                        kAck9600})},
        {"set_up_then_reply", Cat({{3}, kDoComPort, kAck9600, escapedReply})},
        {"unknown_options", Cat({{1},
                                 {kIac, kWill, 24, kIac, kDo, 31, kIac, kWill, kEcho, kIac, kDo, 34,
                                  kIac, kWont, 24, kIac, kDont, 31}})},
        {"com_port_refused", Cat({{2}, {kIac, kDont, kComPort}})},
        {"rate_refused", Cat({{5}, kDoComPort, Sub({101, 0x00, 0x00, 0x4B, 0x00})})},
        {"cut_subnegotiation",
         Cat({{7}, kDoComPort, {kIac, kSb, kComPort, 101, 0x00}, {kIac, kDo, kBinary}, kReply})},
        {"long_subnegotiation", Cat({{11}, {kIac, kSb, 24}, Bytes(40, 0x55), {kIac, kSe}})},
        {"notifications_amid_data", Cat({{4},
                                         kDoComPort,
                                         kAck9600,
                                         {0x5A, 0x01},
                                         Sub({107, 0x30}),
                                         {0x08},
                                         Sub({106, 0x00}),
                                         {0x24}})},
    };
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0;
    for (const Seed& seed : Seeds()) {
        const std::vector<std::string> problems =
            fuzz::CheckTelnetStream(seed.input.data(), seed.input.size());
        for (const std::string& problem : problems) {
            std::fprintf(stderr, "%s: %s\n", seed.name, problem.c_str());
        }
        // A seed counts once here however many problems it has, and the loop goes on to the rest.
        if (!problems.empty()) ++failures;
        if (argc > 1) {
            // The stride byte is written too, so the file is a complete fuzzer input. The folder
            // must exist: ofstream does not create it, and the failed stream is caught below.
            std::ofstream file(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
            file.write(reinterpret_cast<const char*>(seed.input.data()),
                       static_cast<std::streamsize>(seed.input.size()));
            if (!file) {
                std::fprintf(stderr, "%s: cannot write into %s\n", seed.name, argv[1]);
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
