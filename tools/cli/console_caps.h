// What the terminal torviq writes to can show: its size, Braille
// characters and colours. One file per system.
#pragma once

#include "screen_fit.h"

namespace cli {

// The columns and rows of the terminal (the console window's visible part
// on Windows); 0 and 0 when standard output is none.
ScreenSize ScreenSizeNow();

// Whether Braille characters show as dots rather than as boxes or question
// marks: a UTF-8 locale on a terminal that redraws (not the Linux console,
// whose fonts lack them); on Windows, Windows Terminal.
bool ShowsBraille();

// Whether text may be coloured: a terminal that redraws, unless NO_COLOR
// is set.
bool ShowsColour();

}  // namespace cli
