// The terminal on Windows: the console API, which Windows consoles and
// Wine's console on a Unix terminal both honour (Wine does not interpret
// escape sequences), and a console control handler for Ctrl-C.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>

#include "terminal.h"

namespace cli {
namespace {

std::atomic<bool> stopRequested{false};
HANDLE stopEvent = nullptr;

// Runs on a thread of its own that the system starts.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    stopRequested = true;
    if (stopEvent) SetEvent(stopEvent);
    return TRUE;
}

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Straight to the console in one call: through the C library each
// character costs a call of its own, which makes a redraw under Wine take
// a fifth of a second. Elsewhere (a file, a pipe) through stdout.
void Write(const std::string& text) {
    std::fflush(stdout);  // what printf left there comes first
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    std::string lines;
    for (char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    DWORD written = 0;
    WriteConsoleA(console, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

}  // namespace

bool OutputIsTerminal() {
    return IsConsole(STD_OUTPUT_HANDLE);
}

bool InputIsTerminal() {
    return IsConsole(STD_INPUT_HANDLE);
}

void BufferOutput() {
    // The C library leaves a console unbuffered: a call per character,
    // slow on any console and very slow on Wine's.
    if (OutputIsTerminal()) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

CCtrlCHandler::CCtrlCHandler() {
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

CCtrlCHandler::~CCtrlCHandler() {
    SetConsoleCtrlHandler(OnControl, FALSE);
    if (stopEvent) CloseHandle(stopEvent);
    stopEvent = nullptr;
}

bool StopRequested() {
    return stopRequested;
}

bool WaitUnlessStopped(int ms) {
    if (stopRequested) return true;
    if (stopEvent) {
        WaitForSingleObject(stopEvent, static_cast<DWORD>(ms));
    } else {
        Sleep(static_cast<DWORD>(ms));
    }
    return stopRequested;
}

struct CLiveBlock::State {
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_CURSOR_INFO cursor{};
    bool cursorKnown = false;
    bool drawn = false;
    SHORT top = 0;                    // the row of the block's first line
    std::vector<std::size_t> widths;  // of the lines last drawn
};

CLiveBlock::CLiveBlock() : state(new State) {
    state->cursorKnown = GetConsoleCursorInfo(state->console, &state->cursor) != 0;
    if (state->cursorKnown) {
        CONSOLE_CURSOR_INFO hidden = state->cursor;
        hidden.bVisible = FALSE;
        SetConsoleCursorInfo(state->console, &hidden);
    }
}

CLiveBlock::~CLiveBlock() {
    if (state->cursorKnown) SetConsoleCursorInfo(state->console, &state->cursor);
    delete state;
}

void CLiveBlock::Draw(const std::vector<std::string>& lines) {
    if (state->drawn) {
        SetConsoleCursorPosition(state->console, COORD{0, state->top});
    }
    // Every line is blanked to the console's last column but one, which
    // also wipes what the console echoed into the block (Wine shows ^C).
    std::size_t width = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(state->console, &info) && info.dwSize.X > 1) {
        width = static_cast<std::size_t>(info.dwSize.X - 1);
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        const std::size_t before = i < state->widths.size() ? state->widths[i] : 0;
        const std::size_t blank = std::max(before, width);
        if (blank > lines[i].size()) text.append(blank - lines[i].size(), ' ');
        text += '\n';
    }
    // Old lines below a shorter block are blanked too.
    for (std::size_t i = lines.size(); i < state->widths.size(); ++i) {
        text.append(state->widths[i], ' ');
        text += '\n';
    }
    Write(text);
    const int rows = static_cast<int>(std::max(lines.size(), state->widths.size()));
    state->widths.clear();
    for (const auto& line : lines) state->widths.push_back(std::max(line.size(), width));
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
    std::string line = "\r" + text;
    if (shown > text.size()) line.append(shown - text.size(), ' ');
    Write(line);
    shown = text.size();
}

void CStatusLine::Clear() {
    if (shown == 0) return;
    Write("\r" + std::string(shown, ' ') + "\r");
    shown = 0;
}

std::optional<std::string> ReadInputLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace cli
