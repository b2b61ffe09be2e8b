// The terminal's size from TIOCGWINSZ; Braille and colour from the locale,
// TERM and NO_COLOR.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_caps.h"
#include "terminal.h"

namespace cli {
namespace {

// The locale's character set as the C library would take it: LC_ALL, then
// LC_CTYPE, then LANG, the first that is set.
bool LocaleIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string lower;
        for (const char* c = value; *c; ++c) {
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        }
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}

}  // namespace

ScreenSize ScreenSizeNow() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_col, size.ws_row};
}

bool ShowsBraille() {
    const char* term = std::getenv("TERM");
    return ScreenCanRedraw() && LocaleIsUtf8() && term && std::strcmp(term, "linux") != 0;
}

bool ShowsColour() {
    const char* noColour = std::getenv("NO_COLOR");
    return ScreenCanRedraw() && !(noColour && *noColour);
}

}  // namespace cli
