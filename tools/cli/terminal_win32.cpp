// The terminal on Windows: the console API, which Windows consoles and
// Wine's console on a Unix terminal both honour (Wine does not interpret
// escape sequences), and a console control handler for Ctrl-C.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "console_caps.h"
#include "console_text_win32.h"
#include "screen_fit.h"
#include "styled_text.h"
#include "terminal.h"
#include "tool_error.h"

namespace cli {
namespace {

// A console whose window has not changed its size is checked this often
// while waiting.
constexpr DWORD kResizeCheckMs = 100;

std::atomic<bool> stopRequested{false};
HANDLE stopEvent = nullptr;
int handlers = 0;  // CCtrlCHandler instances alive

// The cursor as a CLiveBlock found it, for the second Ctrl-C to restore.
std::atomic<bool> cursorHidden{false};
CONSOLE_CURSOR_INFO shownCursor{};
// Set while the program waits for a line typed on the console.
std::atomic<bool> readingInput{false};

[[noreturn]] void EndInterrupted() {
    if (cursorHidden) SetConsoleCursorInfo(GetStdHandle(STD_OUTPUT_HANDLE), &shownCursor);
    TerminateProcess(GetCurrentProcess(), kInterrupted);
    ExitProcess(kInterrupted);  // not reached
}

// Runs on a thread of its own that the system starts.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // A second Ctrl-C: the user does not want to wait for the call. At a
    // question the first one ends the program: a console read is not
    // always ended by it (Wine's is not), and nothing was written yet.
    if (stopRequested.exchange(true) || readingInput) EndInterrupted();
    if (stopEvent) SetEvent(stopEvent);
    return TRUE;
}

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Straight to the console in one call: through the C library each
// character costs a call of its own, which makes a redraw under Wine take
// a fifth of a second. Elsewhere (a file, a pipe) through stdout. False
// when the text was refused.
bool TryWrite(const std::string& text) {
    if (std::fflush(stdout) != 0) return false;  // what printf left there comes first
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
               std::fflush(stdout) == 0;
    }
    return WriteStyledText(console, text);
}

void Write(const std::string& text) {
    if (!TryWrite(text)) throw COutputError(std::strerror(errno ? errno : EIO));
}

}  // namespace

bool OutputIsTerminal() {
    return IsConsole(STD_OUTPUT_HANDLE);
}

bool InputIsTerminal() {
    return IsConsole(STD_INPUT_HANDLE);
}

bool ScreenCanRedraw() {
    return OutputIsTerminal();  // the console API moves the cursor on any console
}

void BufferOutput() {
    // The C library leaves a console unbuffered: a call per character,
    // slow on any console and very slow on Wine's.
    if (OutputIsTerminal()) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

CCtrlCHandler::CCtrlCHandler() {
    if (handlers++ > 0) return;
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

CCtrlCHandler::~CCtrlCHandler() {
    if (--handlers > 0) return;
    SetConsoleCtrlHandler(OnControl, FALSE);
    if (stopEvent) CloseHandle(stopEvent);
    stopEvent = nullptr;
}

bool StopRequested() {
    return stopRequested;
}

WaitEnd WaitForEvent(int ms) {
    // No message tells a program that a console window changed its size
    // unless it reads the console's input: its size is compared instead.
    const bool console = OutputIsTerminal();
    const ScreenSize before = console ? ScreenSizeNow() : ScreenSize{};
    const ULONGLONG due = GetTickCount64() + static_cast<ULONGLONG>(std::max(ms, 0));
    for (;;) {
        if (stopRequested) return WaitEnd::kStopRequested;
        const ULONGLONG now = GetTickCount64();
        if (now >= due) return WaitEnd::kTimeElapsed;
        DWORD slice = static_cast<DWORD>(due - now);
        if (console) slice = std::min(slice, kResizeCheckMs);
        if (stopEvent) {
            WaitForSingleObject(stopEvent, slice);
        } else {
            Sleep(slice);
        }
        if (console) {
            const ScreenSize size = ScreenSizeNow();
            if (size.columns != before.columns || size.rows != before.rows) {
                return WaitEnd::kResized;
            }
        }
    }
}

struct CLiveBlock::State {
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    bool cursorKnown = false;
    bool drawn = false;
    SHORT top = 0;                    // the row of the block's first line
    std::vector<std::size_t> widths;  // of the lines last drawn
    ScreenSize size;                  // the window's when they were drawn
};

CLiveBlock::CLiveBlock() : state(new State) {
    state->cursorKnown = GetConsoleCursorInfo(state->console, &shownCursor) != 0;
    if (state->cursorKnown) {
        CONSOLE_CURSOR_INFO hidden = shownCursor;
        hidden.bVisible = FALSE;
        SetConsoleCursorInfo(state->console, &hidden);
        cursorHidden = true;
    }
}

CLiveBlock::~CLiveBlock() {
    if (state->cursorKnown) SetConsoleCursorInfo(state->console, &shownCursor);
    cursorHidden = false;
    delete state;
}

void CLiveBlock::Draw(const std::vector<std::string>& lines) {
    const ScreenSize size = ScreenSizeNow();
    const auto fitted = FitToScreen(lines, size);
    CONSOLE_SCREEN_BUFFER_INFO info;
    const bool known = GetConsoleScreenBufferInfo(state->console, &info) != 0;
    if (state->drawn && known &&
        (size.columns != state->size.columns || size.rows != state->size.rows)) {
        // What was drawn may now be cut or rewrapped: the window is
        // blanked and the block drawn at its top.
        const COORD top{0, info.srWindow.Top};
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(size.rows);
        DWORD written = 0;
        FillConsoleOutputCharacterA(state->console, ' ', cells, top, &written);
        FillConsoleOutputAttribute(state->console, info.wAttributes, cells, top, &written);
        state->top = info.srWindow.Top;
        state->widths.clear();
    }
    if (state->drawn) SetConsoleCursorPosition(state->console, COORD{0, state->top});
    // Every line is blanked to the window's last column but one, which
    // also wipes what the console echoed into the block (Wine shows ^C).
    const std::size_t width = size.columns > 1 ? static_cast<std::size_t>(size.columns - 1) : 0;
    std::string text;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        text += fitted[i];
        const std::size_t before = i < state->widths.size() ? state->widths[i] : 0;
        const std::size_t blank = width ? width : before;
        const std::size_t shown = DisplayWidth(fitted[i]);
        if (blank > shown) text.append(blank - shown, ' ');
        text += '\n';
    }
    // Old lines below a shorter block are blanked too.
    for (std::size_t i = fitted.size(); i < state->widths.size(); ++i) {
        text.append(width ? std::min(state->widths[i], width) : state->widths[i], ' ');
        text += '\n';
    }
    Write(text);
    const int rows = static_cast<int>(std::max(fitted.size(), state->widths.size()));
    state->widths.clear();
    for (const auto& line : fitted) state->widths.push_back(std::max(DisplayWidth(line), width));
    state->size = size;
    // The block ends just above the cursor, wherever the console scrolled.
    if (GetConsoleScreenBufferInfo(state->console, &info)) {
        state->top = static_cast<SHORT>(std::max(0, info.dwCursorPosition.Y - rows));
        state->drawn = true;
    }
}

void CLiveBlock::Repaint(const std::vector<std::string>& lines) {
    Draw(std::vector<std::string>(lines.size()));
    Draw(lines);
}

void CStatusLine::Show(const std::string& text) {
    const std::string fitted = FitToScreen({text}, {ScreenSizeNow().columns, 0}).front();
    std::string line = "\r" + fitted;
    if (shown > fitted.size()) line.append(shown - fitted.size(), ' ');
    Write(line);
    shown = fitted.size();
}

void CStatusLine::Clear() {
    if (shown == 0) return;
    Write("\r" + std::string(shown, ' ') + "\r");
    shown = 0;
}

std::optional<std::string> ReadInputLine() {
    if (stopRequested) throw CInterrupted();
    std::string line;
    readingInput = handlers > 0;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    readingInput = false;
    if (stopRequested) throw CInterrupted();
    if (!read) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace cli
