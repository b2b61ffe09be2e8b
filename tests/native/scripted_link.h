// A scripted line for the protocol tests: a CLink that plays a script of
// arrivals on a virtual clock and records every operation the device asks
// of the line. scripted_link.cpp also defines CreateLink and ClockMicros,
// which the protocol test program links in place of the library's link
// factory and the system's clock: no platform moves a byte there.
//
// The line models what the device relies on from any link: a receive queue
// that scheduled bytes join when the clock reaches their time, one write
// per request that has left the line its wire time (10 bits a byte at the
// rate opened with) after it began, and one waiting read that ends when its
// bytes are in or at its deadline, to the microsecond. Time moves only
// while the device waits in a read.
//
// Global, like the fake platform: Reset() before each test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scripted {

// How a read ends, beyond its count and deadline. Each read takes the front
// of the line's nextReadEnds if that is not empty, else kCountOrDeadline.
enum class ReadEnd {
    // Once its count is queued, or at its deadline with what is queued.
    kCountOrDeadline,
    // As soon as a byte is queued (at once if one is), with what is queued
    // then; if none comes by the deadline, then with none: a link that
    // hands over a reply in pieces.
    kOnFirstBytes,
};

// One operation the device asked of the line. Queries that touch no line
// (PortFailed, LineRate, RequestLeftMicros, IsOwnedHere) are not recorded.
struct Op {
    std::string name;  // "OpenPort", "ClosePort", "SendBytes", "BytesWaiting",
                       // "DiscardInput", "ReadBy", "SleepUntil"
    // OpenPort: the rate; SendBytes: the count given; ReadBy: the count asked.
    std::int64_t count = 0;
    std::int64_t deadlineMicros = 0;  // ReadBy, SleepUntil
    std::vector<std::uint8_t> data;   // SendBytes: the bytes; ReadBy: those taken
    std::int64_t result = 0;
    std::int64_t atMicros = 0;  // when it returned
};

struct Line {
    // Bytes sent, in order.
    std::vector<std::uint8_t> written;
    // Received bytes not yet read, and those DiscardInput dropped.
    std::deque<std::uint8_t> received;
    std::vector<std::uint8_t> purged;
    // Bytes that join `received` when the clock reaches the key.
    std::multimap<std::int64_t, std::vector<std::uint8_t>> scheduled;
    std::deque<ReadEnd> nextReadEnds;
    // Each SendBytes puts half its bytes (rounded down) on the line and is
    // then held up (flow control, a full queue) until the link's bound for
    // a write (CLink::BoundWrites), which it returns at with that half.
    bool holdsWrites = false;
    // Called after each SendBytes has added its bytes to `written`.
    std::function<void(Line&)> onWrite;
    // The rates of the successful openings, in order.
    std::vector<std::uint32_t> openings;
    // Links open on the line now.
    int openLinks = 0;

    void Queue(const std::vector<std::uint8_t>& bytes);
    // At once if the clock has reached `micros` already.
    void QueueAt(std::int64_t micros, const std::vector<std::uint8_t>& bytes);
};

// No lines, no operations, the clock back at kClockStartMicros.
void Reset();
// The line that COM<portNumber> leads to, as the library's port room names
// it; the reference stays valid until Reset. A port without a line does not
// open.
Line& AddLine(int portNumber);

// Far from 0, so that only differences can work.
constexpr std::int64_t kClockStartMicros = 5555000000;
std::int64_t NowMicros();
// Moves the clock on, delivering the bytes scheduled up to the new time.
void AdvanceMicros(std::int64_t micros);

// Every operation since Reset, in order.
const std::vector<Op>& Ops();
// The device's sleep until a deadline (SleepUntil of link/clock.h): the
// clock moves on to it, recorded as an Op named "SleepUntil".
void RecordSleep(std::int64_t deadlineMicros);

}  // namespace scripted
