// CLinePort: the end of the line that the simulator serves, whatever
// carries it: a pseudo-terminal (CPtyPort) or a network socket (CNetPort).
// The simulator reads the program's bytes, writes its modules' replies and
// follows the program's openings and closings through it.
#ifndef TORVIQ_SIM_LINE_PORT_H
#define TORVIQ_SIM_LINE_PORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace torviq_sim {

class CLinePort {
public:
    virtual ~CLinePort() = default;

    // Whether the line is up (not hung up by the hang-up module).
    virtual bool IsOpen() const = 0;
    // Takes the line down as a pulled cable would; until Reopen, Read only
    // waits and Write fails.
    virtual void HangUp() = 0;
    // Brings the line back; the far end must open it afresh.
    virtual void Reopen() = 0;

    // Where a program finds the line, and what carries it.
    virtual std::string Description() const = 0;
    // How the line came back after a hang-up, for the log.
    virtual std::string ReopenedAs() const = 0;

    // Waits up to `timeout` (negative: without limit) for bytes from the
    // far end and reads at most `capacity` of them. Returns the number read;
    // 0 when none arrived in time, the far end opened or closed the line
    // (see TakeFarEndEvents), or the wait was interrupted by a signal.
    virtual size_t Read(uint8_t* buffer, size_t capacity, std::chrono::microseconds timeout) = 0;
    // Writes all `length` bytes to the far end; false on an error or when
    // the far end does not read for a while (what did not fit is lost).
    virtual bool Write(const uint8_t* data, size_t length) = 0;

    // What the far end did since the last call.
    struct FarEnd {
        bool opened = false;
        bool closed = false;
    };
    virtual FarEnd TakeFarEndEvents() = 0;
    // Whether a program has the line open, as far as TakeFarEndEvents has seen.
    virtual bool FarEndOpen() const = 0;
    // Discards the bytes written to the far end that it has not read;
    // returns how many there were (0 where that cannot be known).
    virtual size_t DropUnread() = 0;
    // The rate in bits per second the far end set on the line; 0 when it
    // sets none.
    virtual long BaudRate() const = 0;
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_LINE_PORT_H
