// Text for the terminal that may hold UTF-8 characters and colour changes
// (SGR escape sequences, ESC [ n m): how many columns it takes, and how to
// cut it to a width without splitting a character or leaving a colour on.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// The colours text can be drawn in, as SGR foreground codes: the
// terminal's six bright colours, then its yellow and red; not white, which
// a console may take for its default and not draw as a colour of its own.
constexpr int kTextColours[] = {91, 92, 93, 94, 95, 96, 33, 31};
constexpr int kResetColour = 0;

// `text` in SGR colour `colour`, the colour reset after it.
std::string Coloured(int colour, const std::string& text);

// The columns `text` takes: one per character, none for a colour change.
std::size_t DisplayWidth(const std::string& text);

// `text` cut to `width` columns; a colour still on where it was cut is
// reset.
std::string CutToWidth(const std::string& text, std::size_t width);

// The length of the SGR sequence at `text[at]`, or 0 when there is none.
std::size_t ColourChangeAt(const std::string& text, std::size_t at);

}  // namespace cli
