/*
 * Writes styled text to the console in pieces cut at its colour changes. WriteStyledText sends the
 * text before a change through WritePiece, then sets the console attribute for what follows,
 * because an attribute applies only to characters written after it.
 */
#include "console_text_win32.h"

#include <cstdlib>

#include "styled_text.h"

namespace cli {
namespace {

// The attribute bits that a colour change replaces; the background bits stay as they were.
constexpr WORD kForeground =
    FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;

// The console attribute of an SGR foreground code: 30-37 and 90-97 in the
// order red, green, yellow, blue, magenta, cyan, white.
WORD ForegroundOf(int code) {
    // Bit 0 of the colour is red, bit 1 green, bit 2 blue: 33 gives 3, red and green, so yellow;
    // 94 gives 4, blue, with the intensity bit added.
    const int colour = code >= 90 ? code - 90 : code - 30;
    WORD attribute = 0;
    if (colour & 1) attribute |= FOREGROUND_RED;
    if (colour & 2) attribute |= FOREGROUND_GREEN;
    if (colour & 4) attribute |= FOREGROUND_BLUE;
    if (code >= 90) attribute |= FOREGROUND_INTENSITY;
    return attribute;
}

bool WritePiece(HANDLE console, const std::string& piece) {
    // Text that starts with a colour change, or has two in a row, gives an empty piece;
    // MultiByteToWideChar fails on length 0, which would pass for a refusal.
    if (piece.empty()) return true;
    std::string lines;
    for (char c : piece) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), wide.data(),
                        length);
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) != 0;
}

}  // namespace

bool WriteStyledText(HANDLE console, const std::string& text) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    const bool known = GetConsoleScreenBufferInfo(console, &info) != 0;
    const WORD plain =
        known ? info.wAttributes : static_cast<WORD>(kForeground & ~FOREGROUND_INTENSITY);
    bool coloured = false;
    bool fine = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t change = ColourChangeAt(text, i);
        if (change == 0) {
            ++i;
            continue;
        }
        // The write comes before `&& fine` so that later pieces are still written after one has
        // failed.
        fine = WritePiece(console, text.substr(start, i - start)) && fine;
        const int code = std::atoi(text.c_str() + i + 2);
        const bool reset = code == kResetColour;
        SetConsoleTextAttribute(
            console,
            reset ? plain : static_cast<WORD>((plain & ~kForeground) | ForegroundOf(code)));
        coloured = !reset;
        i += change;
        start = i;
    }
    fine = WritePiece(console, text.substr(start)) && fine;
    if (coloured) SetConsoleTextAttribute(console, plain);
    return fine;
}

}  // namespace cli
