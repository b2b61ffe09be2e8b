// The pieces the command table builds each command's options and checks
// from: the options as typed, the refusals that name the value and the range
// it should be in, and the options and checks that several commands share.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace cli {

// Everything is taken as text and checked here, so that each refusal can
// name the value and the range it should be in.
struct RawOptions {
    std::string port, baud, timeout, address, from, to;
    std::string byteA, byteB, byteC;
    std::string watch, count, csv;
    std::string plot, range, output;
    std::vector<std::string> positional;
    bool json = false;
    bool trace = false;
    bool yes = false;
};

// Refusals of one command's arguments, thrown as CUsageError.
class CChecker {
public:
    explicit CChecker(std::string command) : command(std::move(command)) {}

    [[noreturn]] void Refuse(const std::string& reason) const;
    // `text` as a number from least to most, `what` naming it in a refusal.
    int Number(const std::string& text, const char* what, int least, int most) const;
    // `text` as a module address, 0-255 or 0x00-0xFF.
    int Address(const std::string& text) const;

private:
    std::string command;
};

// -p, -b, -t and, withAddress, -a.
void AddLineOptions(CLI::App& sub, RawOptions& raw, bool withAddress);
// --watch [MS] and --count K.
void AddWatchOptions(CLI::App& sub, RawOptions& raw);

// The port, baud rate, time-out and (needsAddress) module address.
void CheckTarget(const CChecker& check, const RawOptions& raw, bool needsAddress,
                 Invocation& invocation);
// --watch and --count.
void CheckWatch(const CChecker& check, const CLI::App& sub, const RawOptions& raw,
                Invocation& invocation);
// --plot [MODE] and --range LO:HI.
void AddPlotOptions(CLI::App& sub, RawOptions& raw);
// --range LO:HI as a span of values; nothing when it is not given.
std::optional<ValueRange> CheckRange(const CChecker& check, const RawOptions& raw);
// --plot and --range, after CheckWatch.
void CheckPlot(const CChecker& check, const CLI::App& sub, const RawOptions& raw,
               Invocation& invocation);
// FIRST or FIRST-LAST, at most TORVIQ_MAX_ANALOG_CHANNELS channels.
void CheckChannelRange(const CChecker& check, const std::string& text, Invocation& invocation);

}  // namespace cli
