// What the end-to-end tests share: the simulator's module addresses and
// timing, and a fixture with an open device that leaves the line clean for
// the next test. The same tests run against the DLL under Wine and against
// the Linux shared library.
#ifndef TORVIQ_E2E_SIMULATED_LINE_H
#define TORVIQ_E2E_SIMULATED_LINE_H

#include "module_addresses.h"  // the simulator's address map
#include "module_model.h"      // the simulator's documented values
#include "simulator_line.h"
#include "torviq_dll.h"

namespace e2e {

using simulator_line::ComPort;
using simulator_line::ElapsedMs;
using simulator_line::kBaudRate;
using simulator_line::kReplyTimeoutMs;

// Module addresses of the simulator's line.
enum Module : int {
    kModule1 = 0x01,
    kModule2 = 0x02,
    kModule3 = 0x03,
    kLastHealthy = torviq_sim::kLastHealthyModule,
    kSilent = torviq_sim::kSilentModule,
    kCutOff = torviq_sim::kCutOffModule,
    kWrongChecksum = torviq_sim::kWrongChecksumModule,
    kWrongLength = torviq_sim::kWrongLengthModule,
    kExtraByte = torviq_sim::kExtraByteModule,
    kLate = torviq_sim::kLateModule,
    kNoise = torviq_sim::kNoiseModule,
    kSlow = torviq_sim::kSlowModule,
};

// The simulator's --late-ms and --slow-gap-ms, given to it by the build.
constexpr int kLateReplyMs = TORVIQ_E2E_LATE_MS;
constexpr int kSlowGapMs = TORVIQ_E2E_SLOW_GAP_MS;

class SimulatedLine : public simulator_line::DeviceOnLineTest {
protected:
    // Waits for bytes still due from a late or slow module, then checks that
    // a healthy exchange works: the next test starts on a clean line.
    void CheckLineAfterTest() override { DrainLine(); }

    // A test that leaves bytes still to come calls this with the time they
    // need to arrive.
    void ExpectBytesWithin(int ms);
    // Waits for the bytes still due, then checks that the longest analog
    // read works: it drops whatever is queued before it sends.
    void DrainLine();

private:
    int settleMs_ = 0;
};

}  // namespace e2e

#endif  // TORVIQ_E2E_SIMULATED_LINE_H
