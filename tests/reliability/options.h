// Command-line options of the reliability programs: "--name value" pairs
// after gtest has taken its own flags.
#ifndef TORVIQ_RELIABILITY_OPTIONS_H
#define TORVIQ_RELIABILITY_OPTIONS_H

#include <string>

namespace reliability {

// The value of `--name N`, or `fallback` when it is absent. Exits with a
// usage message when the value is not a whole number from `least` on.
long NumberOption(int argc, char** argv, const char* name, long fallback, long least);

// The value of `--name TEXT`, or an empty string when it is absent.
std::string TextOption(int argc, char** argv, const char* name);

}  // namespace reliability

#endif  // TORVIQ_RELIABILITY_OPTIONS_H
