// A pseudo-terminal that stands in for a serial port.
//
// CPtyPort opens a pty in raw mode and publishes its slave side under a name
// another program opens as its serial line: either as COM port N of a Wine
// prefix (the symlink <prefix>/dosdevices/comN) or as a symlink at any path.
// The owner reads and writes the line's bytes on the master side.
//
// Creating a CPtyPort also makes the calling process a session leader with
// the pty as its controlling terminal and ignores SIGHUP. Without that, the
// kernel sends SIGHUP to the process group that last used the slave (under
// Wine: wineserver) when the pty closes, and wineserver floods stderr.
// Because of setsid() a process should own at most one CPtyPort, and should
// not be a process group leader (fork first if it is; setsid() fails then
// and the controlling-terminal step is skipped).
//
// The symlink is removed when the CPtyPort is destroyed, and while the line
// is hung up (HangUp) until it is reopened (Reopen); only the link that the
// port made is ever removed.
//
// The port holds no descriptor of the slave once it is set up, so that the
// master tells when no program has the line open; with the openings and
// closings of the slave (inotify) its owner can tell when the last program
// closed the line, and drop what that program left unread.
#ifndef TORVIQ_SIM_PTY_PORT_H
#define TORVIQ_SIM_PTY_PORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line_port.h"

namespace torviq_sim {

class CPtyPort final : public CLinePort {
public:
    // Opens the pty and publishes it at `linkPath`. Anything that already
    // exists at that path is left alone and the constructor fails with a
    // text that says what the name leads to and which process holds it.
    // Throws std::runtime_error on failure.
    explicit CPtyPort(const std::string& linkPath);
    ~CPtyPort() override;

    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;

    // The symlink for COM port `comNumber` of the Wine prefix `winePrefix`:
    // <winePrefix>/dosdevices/com<comNumber> (Wine looks names up lowercase).
    static std::string WineComLinkPath(const std::string& winePrefix, int comNumber);
    // The same in the prefix that Wine would use: `winePrefix` when given,
    // else $WINEPREFIX, else $HOME/.wine. "" after saying on stderr why there
    // is none (no prefix to be found, or one without a dosdevices folder).
    static std::string FindWineComLink(const std::string& winePrefix, int comNumber);

    // Takes the line down as a pulled cable would: closes the pty, so that
    // the far end's descriptor is hung up for good, and removes the link.
    // Until Reopen, Read only waits and Write fails.
    void HangUp() override;
    // Brings the line back as a new pty published under the same link; a
    // far end must open it afresh. Throws std::runtime_error on failure.
    void Reopen() override;
    bool IsOpen() const override { return masterFd >= 0; }
    // "LINK (SLAVE)"
    std::string Description() const override { return linkPath + " (" + slavePath + ")"; }
    std::string ReopenedAs() const override { return slavePath; }

    // Path of the slave device, e.g. /dev/pts/5.
    const std::string& SlavePath() const { return slavePath; }
    // Path of the published symlink.
    const std::string& LinkPath() const { return linkPath; }
    // File descriptor of the master, for poll() by the owner.
    int MasterFd() const { return masterFd; }

    // Waits up to `timeout` (negative: without limit) for bytes from the
    // far end and reads at most `capacity` of them. Returns the number read;
    // 0 when none arrived in time, the far end opened or closed the line
    // (see TakeFarEndEvents), or the wait was interrupted by a signal. The
    // wait has microsecond resolution: a paced line's bytes are due at their
    // own times.
    size_t Read(uint8_t* buffer, size_t capacity, std::chrono::microseconds timeout) override;

    // Writes all `length` bytes to the far end. Returns false on an error,
    // or when the line stays full for kWriteStallMs because the far end does
    // not read; what did not fit is then lost, as on a real line, and the
    // owner is never blocked for good.
    bool Write(const uint8_t* data, size_t length) override;
    static constexpr int kWriteStallMs = 200;

    // What the far end did since the last call: `closed` when the last
    // program that had the line open closed it (or closed it and a program
    // opened it again at once); `opened` when the line is open now and was
    // not before, or was closed in between. Both: closed, then opened. A
    // program that opens and closes the line while another keeps it open
    // causes neither. Once the last program has gone, a new program can
    // open the line even if the one that left had it in exclusive use
    // (TIOCEXCL) and never undid that: the mode is cleared, or, where this
    // process may not open the slave, the line goes on as a new pty under
    // the same name (ReopenedAs tells which).
    FarEnd TakeFarEndEvents() override;
    // Whether a program other than the owner has the line open, as far as
    // TakeFarEndEvents has seen.
    bool FarEndOpen() const override { return farEndOpen; }
    // Discards the bytes written to the far end that no program has read;
    // returns how many there were.
    size_t DropUnread() override;

    // The baud rate the far end has set on the line, in bits per second
    // (0 when it cannot be read). The master shares the slave's settings.
    long BaudRate() const override;

private:
    void Open();
    void WatchFarEnd();
    void Publish();
    void RemoveLink();
    void CloseAll();
    bool NobodyHasTheLineOpen() const;
    void FreeForTheNextOpener();
    std::vector<uint32_t> TakeWatchEvents();
    // One opening or closing of the slave seen by the watch. CountOpening
    // tells whether it was a far end's, CountClosing whether it closed the
    // last opener's descriptor.
    bool CountOpening();
    bool CountClosing();

    int masterFd = -1;
    int watchFd = -1;
    bool farEndOpen = false;  // as TakeFarEndEvents last saw it
    int openers = 0;          // open descriptions of the slave, from the watch's events
    // DropUnread's own opening and closing, still to come from the watch.
    int ownOpeningsToSkip = 0;
    int ownClosingsToSkip = 0;
    std::string slavePath;
    std::string linkPath;
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_PTY_PORT_H
