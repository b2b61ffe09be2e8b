/*
 * Turns option text into checked values in an Invocation. The Add functions bind options to the
 * strings of a RawOptions; once the command line is parsed, the Check functions read those strings
 * and store what passes. Refusals go through CChecker, whose exception ends the checking at once,
 * so an Invocation may be left partly filled. A baud rate, time-out or count that was not given
 * leaves the value the Invocation already holds, which is how defaults survive.
 */
#include "option_checks.h"

#include <CLI/CLI.hpp>

#include "numbers.h"
#include "link/line_address.h"
#include "tool_error.h"
#include "torviq_dll.h"

namespace cli {

// Never returns, so callers can use a parsed value right after the test that refuses a missing
// one.
void CChecker::Refuse(const std::string& reason) const {
    throw CUsageError(command, reason);
}

int CChecker::Number(const std::string& text, const char* what, int least, int most) const {
    const auto value = ParseNumber(text);
    if (!value || *value < least || *value > most) {
        Refuse(std::string(what) + " '" + text + "' is not from " + std::to_string(least) + " to " +
               std::to_string(most));
    }
    return *value;
}

int CChecker::Address(const std::string& text) const {
    const auto value = ParseNumber(text);
    // No test below 0 is needed: ParseNumber gives nothing for negative text.
    if (!value || *value > 255) {
        Refuse("address '" + text + "' is not a module address (0-255 or 0x00-0xFF)");
    }
    return *value;
}

void AddLineOptions(CLI::App& sub, RawOptions& raw, bool withAddress) {
    sub.add_option("-p,--port", raw.port,
                   "COM port number, or a network line tcp://HOST:PORT or rfc2217://HOST:PORT")
        ->type_name("N|URL");
    sub.add_option("-b,--baud", raw.baud,
                   "baud rate (default " + std::to_string(kDefaultBaud) + ")")
        ->type_name("BAUD");
    sub.add_option("-t,--timeout", raw.timeout,
                   "reply time-out in ms (default " + std::to_string(kDefaultTimeoutMs) +
                       "; scan " + std::to_string(kScanTimeoutMs) + ")")
        ->type_name("MS");
    if (withAddress)
        sub.add_option("-a,--address", raw.address, "module address, 0-255 or 0x00-0xFF")
            ->type_name("A");
}

void AddWatchOptions(CLI::App& sub, RawOptions& raw) {
    const std::string interval = std::to_string(kDefaultWatchIntervalMs);
    // A bare --watch stores the default string, "500", in raw.watch, so CheckWatch parses it like
    // a typed interval.
    sub.add_option("--watch", raw.watch,
                   "read again every MS ms (default " + interval + ") until Ctrl-C")
        ->expected(0, 1)
        ->default_str(interval)
        ->type_name("[MS]");
    sub.add_option("--count", raw.count, "with --watch: stop after K readings")->type_name("K");
}

void CheckTarget(const CChecker& check, const RawOptions& raw, bool needsAddress,
                 Invocation& invocation) {
    if (raw.port.empty()) check.Refuse("no COM port given (-p N)");
    if (HasScheme(raw.port.c_str())) {
        // Parsed only to validate: the text itself is kept, and target.port stays as it was.
        LineAddress line;
        if (!ParseLineAddress(raw.port.c_str(), line)) {
            check.Refuse("-p " + raw.port +
                         ": not a line address (tcp://HOST:PORT or rfc2217://HOST:PORT)");
        }
        invocation.target.line = raw.port;
    } else {
        invocation.target.port = check.Number(raw.port, "COM port", 1, 255);
    }
    if (!raw.baud.empty()) {
        invocation.target.baud = check.Number(raw.baud, "baud rate", 1, 4000000);
    }
    if (!raw.timeout.empty()) {
        invocation.target.timeoutMs = check.Number(raw.timeout, "time-out (ms)", 10, 60000);
    }
    if (needsAddress) {
        if (raw.address.empty()) check.Refuse("no module address given (-a A)");
        invocation.target.address = check.Address(raw.address);
    }
}

void CheckWatch(const CChecker& check, const CLI::App& sub, const RawOptions& raw,
                Invocation& invocation) {
    // Presence comes from the parser; raw.watch then holds either the typed interval or the
    // default.
    invocation.watch.enabled = sub.count("--watch") > 0;
    if (invocation.watch.enabled) {
        invocation.watch.intervalMs = check.Number(raw.watch, "--watch interval (ms)", 0, 86400000);
    }
    if (!raw.count.empty()) {
        if (!invocation.watch.enabled) check.Refuse("--count needs --watch");
        // At least 1, because a count of 0 in Watch means until Ctrl-C.
        invocation.watch.count = check.Number(raw.count, "--count", 1, 0x7FFFFFFF);
    }
}

void CheckChannelRange(const CChecker& check, const std::string& text, Invocation& invocation) {
    // Without a dash, substr takes the whole text and both ends are the same: "5" gives 5 to 5.
    // Text such as "-5" or "3-" leaves one side empty, which is refused as not a number.
    const std::size_t dash = text.find('-');
    const std::string first = text.substr(0, dash);
    const std::string last = dash == std::string::npos ? first : text.substr(dash + 1);
    const auto firstChannel = ParseNumber(first);
    const auto lastChannel = ParseNumber(last);
    if (!firstChannel || !lastChannel || *firstChannel > 255 || *lastChannel > 255) {
        check.Refuse("channel range '" + text + "' is not FIRST or FIRST-LAST with channels 0-255");
    }
    if (*firstChannel > *lastChannel) {
        check.Refuse("channel range '" + text +
                     "' is reversed: the first channel is above the last");
    }
    // Both ends count, so 4-7 is 4 channels. The ends are already ordered and at most 255, which
    // keeps this from 1 to 256.
    const int count = *lastChannel - *firstChannel + 1;
    if (count > TORVIQ_MAX_ANALOG_CHANNELS) {
        check.Refuse("channel range '" + text + "' has " + std::to_string(count) +
                     " channels; one reading takes at most " +
                     std::to_string(TORVIQ_MAX_ANALOG_CHANNELS));
    }
    invocation.firstChannel = *firstChannel;
    invocation.lastChannel = *lastChannel;
}

}  // namespace cli
