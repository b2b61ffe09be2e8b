// Styled text (UTF-8 with SGR colour changes, styled_text.h) written to a
// Windows console: as UTF-16, since the ANSI code page lacks most of the
// characters, and with the colours as text attributes, since consoles do
// not all take escape sequences (Wine's does not).
#pragma once

#include <windows.h>

#include <string>

namespace cli {

// Writes `text` to `console`, each "\n" as "\r\n"; false when the console
// refused it. The attributes in force before are restored after.
bool WriteStyledText(HANDLE console, const std::string& text);

}  // namespace cli
