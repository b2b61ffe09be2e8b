// The console torviq runs in: whether output and input are a terminal and
// what it can show, Ctrl-C turned into a request to stop, a block of lines
// redrawn in place, and one status line that is overwritten.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

bool OutputIsTerminal();
bool InputIsTerminal();
// Whether standard output can be redrawn in place: a console on Windows;
// elsewhere a terminal whose TERM names one that takes cursor movement
// (set, and not "dumb").
bool ScreenCanRedraw();

// Buffers standard output in full where the system would write a terminal
// character by character; output is then flushed where it must show.
void BufferOutput();

// While one exists, Ctrl-C (or Ctrl-Break) does not end the program: it
// sets the flag that StopRequested() reports, so that the program can end
// after its current library call, release the port and restore the screen.
// A second Ctrl-C ends the program at once, with status 130. Instances may
// nest: the first installs the handler, the last removes it.
class CCtrlCHandler {
public:
    CCtrlCHandler();
    ~CCtrlCHandler();
    CCtrlCHandler(const CCtrlCHandler&) = delete;
    CCtrlCHandler& operator=(const CCtrlCHandler&) = delete;
};
bool StopRequested();

// What ended a wait.
enum class WaitEnd {
    kTimeElapsed,
    kStopRequested,  // Ctrl-C
    kResized,        // the terminal changed its size: redraw
    kOutputClosed,   // the reader of standard output (a pipe) went away
};
// Waits up to `ms` milliseconds, returning early for any of the others.
WaitEnd WaitForEvent(int ms);

// Lines redrawn in place on the terminal, the cursor hidden meanwhile; the
// destructor leaves the cursor visible below the last drawing. Each line is
// cut to the terminal's width and the block to its height, so that nothing
// wraps or scrolls; after a change of size the block is drawn afresh.
class CLiveBlock {
public:
    CLiveBlock();
    ~CLiveBlock();
    CLiveBlock(const CLiveBlock&) = delete;
    CLiveBlock& operator=(const CLiveBlock&) = delete;
    void Draw(const std::vector<std::string>& lines);
    // Draws `lines` over a blanked block: also where the terminal shows
    // what the console does not know of (a ^C that the terminal echoed),
    // since a console may send only what changed to the terminal.
    void Repaint(const std::vector<std::string>& lines);

private:
    struct State;
    State* state;
};

// One line of progress on the terminal, overwritten by each Show.
class CStatusLine {
public:
    void Show(const std::string& text);
    void Clear();

private:
    std::size_t shown = 0;
};

// One line typed on standard input, without its line end; nothing at the
// end of the input. Throws the CToolError of Ctrl-C when it was pressed
// while waiting for the line.
std::optional<std::string> ReadInputLine();

}  // namespace cli
