// A request written to a line whose far end has stopped reading: the
// terminal's output buffer is full and a write returns EAGAIN. Once the
// far end drains the line, the whole request goes out and the call gets
// its reply.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "frame.h"
#include "millis_since.h"
#include "scripted_module.h"
#include "torviq_dll.h"

namespace linux_tests {
namespace {

constexpr int kPort = 14;
constexpr std::uint8_t kAddress = 0x05;

// Fills the line's output toward the module end until the terminal takes
// no more; returns how many bytes it holds.
std::size_t FillOutput(const PtyLine& line) {
    const int flags = fcntl(line.slaveFd(), F_GETFL);
    fcntl(line.slaveFd(), F_SETFL, flags | O_NONBLOCK);
    const Bytes filler(4096, 0x00);
    std::size_t held = 0;
    for (;;) {
        const ssize_t n = write(line.slaveFd(), filler.data(), filler.size());
        if (n > 0) {
            held += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    fcntl(line.slaveFd(), F_SETFL, flags);
    return held;
}

TEST(WriteBacklog, RequestGoesOutWholeOnceTheLineDrains) {
    PtyLine line(kPort);
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(kPort);
    ASSERT_EQ(TORVIQ_InitDevice(device, 115200, 0, 200), 1);
    const std::size_t held = FillOutput(line);
    ASSERT_GT(held, 0u);

    // DO 0 and 15 on.
    const Bytes request = [] {
        Bytes bytes{torviq_sim::kRequestHead, kAddress, 8, torviq_sim::kSetDO, 0x01, 0x80};
        bytes.push_back(torviq_sim::Checksum(bytes.data(), bytes.size()));
        bytes.push_back(torviq_sim::kTail);
        return bytes;
    }();
    // The module end starts reading 150 ms after the request was tried.
    ScriptedModule module(line, request.size(),
                          {{0, torviq_sim::MakeReply(kAddress, torviq_sim::kSetDO, {})}},
                          /*hangUpAtEnd=*/false, held, /*startAfterMs=*/150);

    LineStates states{};
    states[0] = 1;
    states[15] = 1;
    EXPECT_EQ(TORVIQ_SetDeviceDO(device, kAddress, states), RESULT_OK);
    module.Finish();
    EXPECT_EQ(module.request(), request) << "the request did not arrive whole";
    TORVIQ_ReleaseDevice(device);
}

// The far end never reads: the write is held up past the call's budget
// (the request's time on the wire and the reply time-out) and given up,
// what the terminal still holds of it dropped. (A pseudo-terminal has
// already passed on what it took: only the time is checked here.)
TEST(WriteBacklog, RequestHeldUpPastTheBudgetIsGivenUp) {
    PtyLine line(kPort);
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(kPort);
    ASSERT_EQ(TORVIQ_InitDevice(device, 115200, 0, 100), 1);
    const std::size_t held = FillOutput(line);
    ASSERT_GT(held, 0u);

    LineStates states{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TORVIQ_SetDeviceDO(device, kAddress, states), RESULT_NO_REPLY);
    EXPECT_LT(MillisSince(start), 2000) << "a second per byte, as before";

    TORVIQ_ReleaseDevice(device);
}

}  // namespace
}  // namespace linux_tests
