// One reading or a watch of many: ai and di take their values through a
// CReading and leave the repeating, the timing, Ctrl-C and the choice of
// screen, lines or JSON to RunReadings.
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"
#include "options.h"
#include "output.h"

namespace cli {

class CReading {
public:
    virtual ~CReading() = default;
    // Takes one reading; throws CToolError when the module call fails.
    virtual void Take() = 0;
    // The last reading as text rows (a single reading).
    virtual std::vector<std::string> Rows() const = 0;
    // The watch screen after reading `number` (from 1), redrawn in place.
    virtual std::vector<std::string> Screen(int number, const Watch& watch) const = 0;
    // The last reading on one line, for a watch whose output is not a
    // terminal.
    virtual std::string Line() const = 0;
    virtual Json ToJson() const = 0;
};

// The first two lines of a watch screen: what is watched, how often, and
// which reading of how many was taken when.
std::vector<std::string> WatchHeading(const std::string& title, int number, const Watch& watch,
                                      const std::string& time);

// Takes one reading, or with watch.enabled one every watch.intervalMs until
// watch.count readings were taken or Ctrl-C is pressed: each begins one
// interval after the one before began, or at once when that is past (after
// a stall or a slow reply), so that missed readings are skipped rather than
// taken in a burst. Returns kSuccess, or kInterrupted after Ctrl-C; a
// failed reading ends the run with its CToolError, a pipe whose reader went
// away with COutputError.
ExitStatus RunReadings(CReading& reading, const Watch& watch, bool json);

}  // namespace cli
