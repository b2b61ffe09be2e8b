// The terminal on Linux and other POSIX systems: isatty and TERM, SIGINT
// and SIGWINCH handlers that wake the waiting loop through a pipe, the
// cursor given back on SIGTSTP, SIGTERM and SIGHUP (and taken again on
// SIGCONT), the size from TIOCGWINSZ, and ANSI escape sequences for the
// block redrawn in place.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "console_caps.h"
#include "screen_fit.h"
#include "terminal.h"
#include "tool_error.h"

namespace cli {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t cursorHidden = 0;
// Set on SIGCONT: the shell has written below the block meanwhile, so the
// next drawing starts afresh where the cursor is.
volatile std::sig_atomic_t drawBelow = 0;
int wakePipe[2] = {-1, -1};
int handlers = 0;  // CCtrlCHandler instances alive
struct sigaction previousInterrupt;
struct sigaction previousResize;

// The signals that stop or end the program, each with the disposition it
// had before; one that was ignored (nohup) is left ignored.
constexpr int kLeavingSignals[] = {SIGTSTP, SIGTERM, SIGHUP, SIGCONT};
struct sigaction previousLeaving[std::size(kLeavingSignals)];

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

void WriteRaw(const char* text, std::size_t size) {
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text, size);
}

void Wake() {
    if (wakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
    }
}

void OnInterrupt(int) {
    if (stopRequested) {
        // The second Ctrl-C: the user does not want to wait for the call.
        if (cursorHidden) WriteRaw(kShowCursor, sizeof kShowCursor - 1);
        _exit(kInterrupted);
    }
    stopRequested = 1;
    Wake();
}

// The signal's own action (stop, or end) with the cursor visible.
void ActAsDefault(int signalNumber) {
    const int savedErrno = errno;
    if (cursorHidden) WriteRaw(kShowCursor, sizeof kShowCursor - 1);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    struct sigaction mine {};
    sigaction(signalNumber, &action, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);  // SIGTSTP: stopped here until SIGCONT
    sigaction(signalNumber, &mine, nullptr);
    errno = savedErrno;
}

void OnContinue(int) {
    if (cursorHidden) WriteRaw(kHideCursor, sizeof kHideCursor - 1);
    drawBelow = 1;
    resized = 1;  // the waiting loop redraws at once
    Wake();
}

void OnResize(int) {
    resized = 1;
    Wake();
}

// Written and flushed; false when standard output refused it.
bool TryWrite(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

void Write(const std::string& text) {
    if (!TryWrite(text)) throw COutputError(std::strerror(errno));
}

bool OutputIsPipe() {
    struct stat status {};
    return fstat(STDOUT_FILENO, &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool InputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool ScreenCanRedraw() {
    const char* term = std::getenv("TERM");
    return OutputIsTerminal() && term && *term && std::strcmp(term, "dumb") != 0;
}

void BufferOutput() {}  // the C library buffers a terminal by line already

CCtrlCHandler::CCtrlCHandler() {
    if (handlers++ > 0) return;
    if (pipe(wakePipe) == 0) {
        for (int end : wakePipe) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    } else {
        wakePipe[0] = wakePipe[1] = -1;
    }
    // Ctrl-C interrupts a read of the terminal (no SA_RESTART), so that a
    // question waiting for its answer ends; a resize does not.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt);
    action.sa_handler = OnResize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previousResize);
    for (std::size_t i = 0; i < std::size(kLeavingSignals); ++i) {
        sigaction(kLeavingSignals[i], nullptr, &previousLeaving[i]);
        if (previousLeaving[i].sa_handler == SIG_IGN) continue;
        action.sa_handler = kLeavingSignals[i] == SIGCONT ? OnContinue : ActAsDefault;
        sigaction(kLeavingSignals[i], &action, nullptr);
    }
}

CCtrlCHandler::~CCtrlCHandler() {
    if (--handlers > 0) return;
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGWINCH, &previousResize, nullptr);
    for (std::size_t i = 0; i < std::size(kLeavingSignals); ++i)
        sigaction(kLeavingSignals[i], &previousLeaving[i], nullptr);
    for (int& end : wakePipe) {
        if (end >= 0) close(end);
        end = -1;
    }
}

bool StopRequested() {
    return stopRequested != 0;
}

WaitEnd WaitForEvent(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto due = Clock::now() + std::chrono::milliseconds(ms);
    // A pipe's writer sees POLLERR once the reader is gone, without
    // having to write into it.
    const bool pipe = OutputIsPipe();
    for (;;) {
        if (stopRequested) return WaitEnd::kStopRequested;
        if (resized) {
            resized = 0;
            return WaitEnd::kResized;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        if (left <= 0) return WaitEnd::kTimeElapsed;
        pollfd watched[2] = {{wakePipe[0], POLLIN, 0}, {pipe ? STDOUT_FILENO : -1, 0, 0}};
        const int ready = poll(watched, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            usleep(static_cast<useconds_t>(left) * 1000);  // no pipe: an uninterrupted wait
            continue;
        }
        if (watched[0].revents & POLLIN) {
            char bytes[16];
            while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
            }
        }
        if (watched[1].revents & (POLLERR | POLLHUP)) return WaitEnd::kOutputClosed;
    }
}

struct CLiveBlock::State {
    std::size_t rows = 0;  // lines of the last drawing, above the cursor
    ScreenSize size;       // the terminal's when they were drawn
};

CLiveBlock::CLiveBlock() : state(new State) {
    Write(kHideCursor);
    cursorHidden = 1;
    drawBelow = 0;
}

CLiveBlock::~CLiveBlock() {
    TryWrite(kShowCursor);
    cursorHidden = 0;
    delete state;
}

void CLiveBlock::Draw(const std::vector<std::string>& lines) {
    const ScreenSize size = ScreenSizeNow();
    const auto fitted = FitToScreen(lines, size);
    std::string text;
    if (drawBelow) {
        drawBelow = 0;
        state->rows = 0;  // what the shell wrote below the block stays
    }
    if (state->rows > 0 && (size.columns != state->size.columns || size.rows != state->size.rows)) {
        // The terminal may have rewrapped or scrolled what was drawn: the
        // screen is cleared and the block drawn at its top.
        text += "\x1b[H\x1b[2J";
        state->rows = 0;
    } else if (state->rows > 0) {
        text += "\r\x1b[" + std::to_string(state->rows) + "A";
    }
    for (const auto& line : fitted) text += line + "\x1b[K\n";
    // Lines of a longer drawing before are blanked.
    for (std::size_t i = fitted.size(); i < state->rows; ++i) text += "\x1b[K\n";
    state->rows = std::max(state->rows, fitted.size());
    state->size = size;
    Write(text);
}

void CLiveBlock::Repaint(const std::vector<std::string>& lines) {
    Draw(lines);  // the terminal is written directly: nothing to resync
}

void CStatusLine::Show(const std::string& text) {
    const ScreenSize size = ScreenSizeNow();
    const std::string line = FitToScreen({text}, {size.columns, 0}).front();
    if (ScreenCanRedraw()) {
        Write("\r" + line + "\x1b[K");
    } else {
        // A terminal without escape sequences still returns the carriage.
        Write("\r" + line + std::string(shown > line.size() ? shown - line.size() : 0, ' '));
    }
    shown = line.size();
}

void CStatusLine::Clear() {
    if (shown == 0) return;
    Write(ScreenCanRedraw() ? std::string("\r\x1b[K") : "\r" + std::string(shown, ' ') + "\r");
    shown = 0;
}

std::optional<std::string> ReadInputLine() {
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (stopRequested) throw CInterrupted();
    if (!read) return std::nullopt;
    return line;
}

}  // namespace cli
