/*
 * Trims the block to the terminal's height first and its width second, so the notice that replaces
 * left-out lines is cut like the rest.
 */
#include "screen_fit.h"

#include <algorithm>

#include "styled_text.h"

namespace cli {

std::vector<std::string> FitToScreen(const std::vector<std::string>& lines, ScreenSize size) {
    std::vector<std::string> fitted = lines;
    if (size.rows > 0) {
        const std::size_t room = static_cast<std::size_t>(std::max(1, size.rows - 1));
        if (fitted.size() > room) {
            // With 30 lines and 24 rows, room is 23: 22 lines stay and the notice counts 8.
            const std::size_t left = fitted.size() - (room - 1);
            fitted.resize(room - 1);
            fitted.push_back("(" + std::to_string(left) +
                             " more lines below: a taller window shows them)");
        }
    }
    if (size.columns > 0) {
        const std::size_t width = static_cast<std::size_t>(std::max(1, size.columns - 1));
        for (auto& line : fitted) line = CutToWidth(line, width);
    }
    return fitted;
}

}  // namespace cli
