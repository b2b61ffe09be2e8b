// What fits on a terminal: the block of lines that a redraw in place may
// write without the terminal wrapping or scrolling it.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct ScreenSize {
    int columns = 0;
    int rows = 0;
};

// `lines` for a terminal of `size`: each cut to columns - 1 characters
// (counted as styled_text.h counts them: colour changes take none; a
// character in the last column leaves some terminals waiting to wrap, and
// the erase that follows would take it away), and at most rows - 1 lines,
// since the cursor rests on the row below them; the last line kept then
// says how many were left out. A size of 0 leaves that dimension alone.
std::vector<std::string> FitToScreen(const std::vector<std::string>& lines, ScreenSize size);

}  // namespace cli
