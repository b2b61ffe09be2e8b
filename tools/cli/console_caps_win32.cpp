// The console window's size from the console API; Braille only in Windows
// Terminal (WT_SESSION set), whose font has it: the classic console's
// fonts show boxes. Colours through the console's text attributes.
#include <windows.h>

#include <cstdlib>

#include "console_caps.h"
#include "terminal.h"

namespace cli {

ScreenSize ScreenSizeNow() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {};
    return {info.srWindow.Right - info.srWindow.Left + 1,
            info.srWindow.Bottom - info.srWindow.Top + 1};
}

bool ShowsBraille() {
    const char* session = std::getenv("WT_SESSION");
    return OutputIsTerminal() && session && *session;
}

bool ShowsColour() {
    const char* noColour = std::getenv("NO_COLOR");
    return OutputIsTerminal() && !(noColour && *noColour);
}

}  // namespace cli
