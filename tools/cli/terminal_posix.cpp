// The terminal on Linux and other POSIX systems: isatty, a SIGINT handler
// that wakes the waiting loop through a pipe, and ANSI escape sequences for
// the block redrawn in place.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "terminal.h"

namespace cli {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
int wakePipe[2] = {-1, -1};
struct sigaction previousInterrupt;

void OnInterrupt(int) {
    stopRequested = 1;
    if (wakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
    }
}

void Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool InputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

void BufferOutput() {}  // the C library buffers a terminal by line already

CCtrlCHandler::CCtrlCHandler() {
    if (pipe(wakePipe) != 0) wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt);
}

CCtrlCHandler::~CCtrlCHandler() {
    sigaction(SIGINT, &previousInterrupt, nullptr);
    for (int& end : wakePipe) {
        if (end >= 0) close(end);
        end = -1;
    }
}

bool StopRequested() {
    return stopRequested != 0;
}

bool WaitUnlessStopped(int ms) {
    if (stopRequested) return true;
    if (wakePipe[0] >= 0) {
        pollfd wake{wakePipe[0], POLLIN, 0};
        while (poll(&wake, 1, ms) < 0 && errno == EINTR && !stopRequested) {
        }
    } else {
        usleep(static_cast<useconds_t>(ms) * 1000);
    }
    return stopRequested != 0;
}

struct CLiveBlock::State {
    std::size_t rows = 0;  // lines of the last drawing, above the cursor
};

CLiveBlock::CLiveBlock() : state(new State) {
    Write("\x1b[?25l");  // cursor hidden
}

CLiveBlock::~CLiveBlock() {
    Write("\x1b[?25h");
    delete state;
}

void CLiveBlock::Draw(const std::vector<std::string>& lines) {
    std::string text;
    if (state->rows > 0) text += "\r\x1b[" + std::to_string(state->rows) + "A";
    for (const auto& line : lines) text += line + "\x1b[K\n";
    // Lines of a longer drawing before are blanked.
    for (std::size_t i = lines.size(); i < state->rows; ++i) text += "\x1b[K\n";
    state->rows = std::max(state->rows, lines.size());
    Write(text);
}

void CLiveBlock::Repaint(const std::vector<std::string>& lines) {
    Draw(lines);  // the terminal is written directly: nothing to resync
}

void CStatusLine::Show(const std::string& text) {
    Write("\r" + text + "\x1b[K");
    shown = text.size();
}

void CStatusLine::Clear() {
    if (shown == 0) return;
    Write("\r\x1b[K");
    shown = 0;
}

std::optional<std::string> ReadInputLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

}  // namespace cli
