// Whole numbers as users type them: decimal, or hexadecimal after 0x.
#pragma once

#include <optional>
#include <string>

namespace cli {

// The value of `text` (decimal, or 0x/0X followed by hex digits), or nothing
// when it is anything else, negative, or above 2^31 - 1. A leading 0 is
// decimal, not octal.
std::optional<int> ParseNumber(const std::string& text);

// `value` as 0xNN (width 2) or 0xNNNN (width 4), upper-case digits.
std::string Hex(int value, int width);

}  // namespace cli
