// The console torviq runs in: whether output and input are a terminal,
// Ctrl-C turned into a request to stop, a block of lines redrawn in place,
// and one status line that is overwritten.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

bool OutputIsTerminal();
bool InputIsTerminal();

// Buffers standard output in full where the system would write a terminal
// character by character; output is then flushed where it must show.
void BufferOutput();

// While one exists, Ctrl-C (or Ctrl-Break) does not end the program: it
// sets the flag that StopRequested() reports, so that a loop can end after
// its current call, release the port and restore the screen.
class CCtrlCHandler {
public:
    CCtrlCHandler();
    ~CCtrlCHandler();
    CCtrlCHandler(const CCtrlCHandler&) = delete;
    CCtrlCHandler& operator=(const CCtrlCHandler&) = delete;
};
bool StopRequested();
// Waits `ms` milliseconds; returns early, with true, once Ctrl-C was pressed.
bool WaitUnlessStopped(int ms);

// Lines redrawn in place on the terminal, the cursor hidden meanwhile; the
// destructor leaves the cursor visible below the last drawing.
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
// end of the input.
std::optional<std::string> ReadInputLine();

}  // namespace cli
