// What the gtest programs of the reliability tests share: a fixture with an
// open device that must be usable and the line quiet at the end of every
// test, and a main that tallies the cases tried and survived.
#ifndef TORVIQ_RELIABILITY_LINE_CHECKS_H
#define TORVIQ_RELIABILITY_LINE_CHECKS_H

#include "simulator_line.h"
#include "torviq_dll.h"

namespace reliability {

// No simulated module answers this address: an exchange with it shows
// whether anything was still queued on the line.
constexpr int kAbsentModule = 0x40;

using simulator_line::ComPort;
using simulator_line::ElapsedMs;
using simulator_line::kBaudRate;
using simulator_line::kReplyTimeoutMs;
using simulator_line::PauseMs;

// Waits for a straggling reply, then reports whether the line is quiet: a
// read-back from the absent module (which drops what is queued before it
// asks) must see no byte arrive. The device's reply time-out is
// `replyTimeoutMs` afterwards.
bool LineIsQuiet(TORVIQ_HANDLE device, int replyTimeoutMs);
// Makes one analog read of 124 channels, which drops whatever is queued,
// and checks that the line is quiet afterwards.
bool DrainLine(TORVIQ_HANDLE device, int replyTimeoutMs);

class OpenDeviceTest : public simulator_line::DeviceOnLineTest {
protected:
    // The line is quiet and every command works on the healthy module.
    void CheckLineAfterTest() override;
};

// Runs the tests with --port N taken from the command line, and prints
// "<label>: N tried, M survived" at the end. Returns the tests' status.
int RunTalliedTests(const char* label, int argc, char** argv);

}  // namespace reliability

#endif  // TORVIQ_RELIABILITY_LINE_CHECKS_H
