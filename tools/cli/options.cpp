#include "options.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <vector>

#include "numbers.h"
#include "tool_error.h"
#include "torviq_dll.h"

namespace cli {
namespace {

constexpr int kMaxChannelsPerReading = TORVIQ_MAX_ANALOG_CHANNELS;

struct CommandInfo {
    const char* name;
    const char* summary;
    const char* usage;  // after "torviq NAME "
    const char* examples;
};

const CommandInfo kCommands[] = {
    {"ports", "List the COM ports that the system knows.", "[--json]",
     "  torviq ports\n  torviq ports --json"},
    {"scan", "Ask every address of a range for its information record.",
     "-p N [--from A] [--to B] [-t MS] [-b BAUD] [--json]",
     "  torviq scan -p 3\n  torviq scan -p 3 --from 1 --to 0x1F -t 50"},
    {"info", "Read a module's information record.", "-p N -a A [-t MS] [-b BAUD] [--json]",
     "  torviq info -p 3 -a 5\n  torviq info -p 3 -a 0x05 --json"},
    {"set-info",
     "Write a module's settings byteA, byteB, byteC; shows the record before and after.",
     "-p N -a A [--byte-a V] [--byte-b V] [--byte-c V] [--yes] [-t MS] [-b BAUD] [--json]",
     "  torviq set-info -p 3 -a 5 --byte-a 7\n"
     "  torviq set-info -p 3 -a 5 --byte-b 0x80 --byte-c 255 --yes"},
    {"ai", "Read analog inputs FIRST to LAST (at most 124 channels).",
     "FIRST[-LAST] -p N -a A [--watch [MS]] [--count K] [--csv FILE] [-t MS] [-b BAUD] [--json]",
     "  torviq ai 0-7 -p 3 -a 1\n  torviq ai 0-7 -p 3 -a 1 --watch 250\n"
     "  torviq ai 0-3 -p 3 -a 1 --watch 1000 --count 60 --csv log.csv"},
    {"ao", "Read back analog output CHANNEL, or write VALUE to it and read it back.",
     "CHANNEL [VALUE] -p N -a A [-t MS] [-b BAUD] [--json]",
     "  torviq ao 2 -p 3 -a 1\n  torviq ao 2 800 -p 3 -a 1"},
    {"do",
     "Read the 16 digital outputs, or write them: STATES is 16 digits 0/1 (line 0 first), a "
     "hex word 0xNNNN (line i is bit i), set LINES or clear LINES.",
     "[STATES | set LINES | clear LINES] -p N -a A [-t MS] [-b BAUD] [--json]",
     "  torviq do -p 3 -a 1\n  torviq do 1000000000000001 -p 3 -a 1\n"
     "  torviq do 0x8001 -p 3 -a 1\n  torviq do set 0,3,7 -p 3 -a 1\n"
     "  torviq do clear 3 -p 3 -a 1"},
    {"di", "Read the 16 digital inputs.",
     "-p N -a A [--watch [MS]] [--count K] [-t MS] [-b BAUD] [--json]",
     "  torviq di -p 3 -a 1\n  torviq di -p 3 -a 1 --watch"},
};

const CommandInfo* FindCommand(const std::string& name) {
    for (const auto& command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// Everything is taken as text and checked here, so that each refusal can
// name the value and the range it should be in.
struct RawOptions {
    std::string port, baud, timeout, address, from, to;
    std::string byteA, byteB, byteC;
    std::string watch, count, csv;
    std::vector<std::string> positional;
    bool json = false;
    bool yes = false;
};

class Checker {
public:
    explicit Checker(std::string command) : command_(std::move(command)) {}

    [[noreturn]] void Refuse(const std::string& reason) const {
        throw UsageError(command_, reason);
    }

    int Number(const std::string& text, const char* what, int least, int most) const {
        const auto value = ParseNumber(text);
        if (!value || *value < least || *value > most) {
            Refuse(std::string(what) + " '" + text + "' is not from " + std::to_string(least) +
                   " to " + std::to_string(most));
        }
        return *value;
    }

    int Address(const std::string& text) const {
        const auto value = ParseNumber(text);
        if (!value || *value > 255) {
            Refuse("address '" + text + "' is not a module address (0-255 or 0x00-0xFF)");
        }
        return *value;
    }

private:
    std::string command_;
};

void AddLineOptions(CLI::App& sub, RawOptions& raw, bool withAddress) {
    sub.add_option("-p,--port", raw.port, "COM port number")->type_name("N");
    sub.add_option("-b,--baud", raw.baud, "baud rate (default 9600)")->type_name("BAUD");
    sub.add_option("-t,--timeout", raw.timeout, "reply time-out in ms (default 1000; scan 100)")
        ->type_name("MS");
    if (withAddress)
        sub.add_option("-a,--address", raw.address, "module address, 0-255 or 0x00-0xFF")
            ->type_name("A");
}

void AddWatchOptions(CLI::App& sub, RawOptions& raw) {
    sub.add_option("--watch", raw.watch, "read again every MS ms (default 500) until Ctrl-C")
        ->expected(0, 1)
        ->default_str("500")
        ->type_name("[MS]");
    sub.add_option("--count", raw.count, "with --watch: stop after K readings")->type_name("K");
}

void BuildApp(CLI::App& app, RawOptions& raw) {
    app.require_subcommand(1, 1);
    app.footer(
        "Run 'torviq COMMAND --help' for a command's options and examples.\n"
        "Exit status: 0 success, 2 bad arguments, 3 port not opened, 4 no reply, 5 bad reply,\n"
        "6 set-info not confirmed, 7 read back differs, 130 scan interrupted, 1 other failure.");
    for (const auto& info : kCommands) {
        CLI::App* sub = app.add_subcommand(info.name, info.summary);
        sub->footer(std::string("Usage: torviq ") + info.name + " " + info.usage + "\nExamples:\n" +
                    info.examples);
        sub->add_flag("--json", raw.json, "print one JSON object (one per reading with --watch)");
        const std::string name = info.name;
        if (name == "ports") continue;
        AddLineOptions(*sub, raw, name != "scan");
        if (name == "scan") {
            sub->add_option("--from", raw.from, "first address (default 1)")->type_name("A");
            sub->add_option("--to", raw.to, "last address (default 255)")->type_name("B");
        } else if (name == "set-info") {
            sub->add_option("--byte-a", raw.byteA, "new byteA, 0-255")->type_name("V");
            sub->add_option("--byte-b", raw.byteB, "new byteB, 0-255")->type_name("V");
            sub->add_option("--byte-c", raw.byteC, "new byteC, 0-255")->type_name("V");
            sub->add_flag("-y,--yes", raw.yes, "write without asking");
        } else if (name == "ai") {
            sub->add_option("range", raw.positional, "FIRST or FIRST-LAST, channels 0-255")
                ->expected(1)
                ->type_name("FIRST[-LAST]");
            AddWatchOptions(*sub, raw);
            sub->add_option("--csv", raw.csv, "log every reading to FILE")->type_name("FILE");
        } else if (name == "ao") {
            sub->add_option("channel-and-value", raw.positional, "CHANNEL 0-255, VALUE 0-65535")
                ->expected(1, 2)
                ->type_name("CHANNEL [VALUE]");
        } else if (name == "do") {
            sub->add_option("states", raw.positional, "STATES, set LINES or clear LINES")
                ->expected(0, 2)
                ->type_name("[STATES]");
        } else if (name == "di") {
            AddWatchOptions(*sub, raw);
        }
    }
}

// The command named on the command line, for the usage line of a refusal
// found before CLI11 knows which subcommand it parses.
std::string CommandOnLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (FindCommand(argv[i])) return argv[i];
    }
    return "";
}

void CheckTarget(const Checker& check, const RawOptions& raw, bool needsAddress,
                 Invocation& invocation) {
    if (raw.port.empty()) check.Refuse("no COM port given (-p N)");
    invocation.target.port = check.Number(raw.port, "COM port", 1, 255);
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

void CheckWatch(const Checker& check, const CLI::App& sub, const RawOptions& raw,
                Invocation& invocation) {
    invocation.watch.enabled = sub.count("--watch") > 0;
    if (invocation.watch.enabled) {
        invocation.watch.intervalMs = check.Number(raw.watch, "--watch interval (ms)", 0, 86400000);
    }
    if (!raw.count.empty()) {
        if (!invocation.watch.enabled) check.Refuse("--count needs --watch");
        invocation.watch.count = check.Number(raw.count, "--count", 1, 0x7FFFFFFF);
    }
}

void CheckChannelRange(const Checker& check, const std::string& text, Invocation& invocation) {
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
    const int count = *lastChannel - *firstChannel + 1;
    if (count > kMaxChannelsPerReading) {
        check.Refuse("channel range '" + text + "' has " + std::to_string(count) +
                     " channels; one reading takes at most " +
                     std::to_string(kMaxChannelsPerReading));
    }
    invocation.firstChannel = *firstChannel;
    invocation.lastChannel = *lastChannel;
}

void CheckCommand(const CLI::App& sub, const RawOptions& raw, Invocation& invocation) {
    const std::string& name = invocation.command;
    const Checker check(name);
    invocation.json = raw.json;
    if (name == "ports") return;
    CheckTarget(check, raw, name != "scan", invocation);

    if (name == "scan") {
        if (raw.timeout.empty()) invocation.target.timeoutMs = kScanTimeoutMs;
        if (!raw.from.empty()) invocation.scanFrom = check.Address(raw.from);
        if (!raw.to.empty()) invocation.scanTo = check.Address(raw.to);
        if (invocation.scanFrom > invocation.scanTo) {
            check.Refuse("address range " + raw.from + " to " + raw.to + " is reversed");
        }
    } else if (name == "set-info") {
        if (!raw.byteA.empty()) invocation.byteA = check.Number(raw.byteA, "--byte-a", 0, 255);
        if (!raw.byteB.empty()) invocation.byteB = check.Number(raw.byteB, "--byte-b", 0, 255);
        if (!raw.byteC.empty()) invocation.byteC = check.Number(raw.byteC, "--byte-c", 0, 255);
        if (!invocation.byteA && !invocation.byteB && !invocation.byteC) {
            check.Refuse("nothing to set: give --byte-a, --byte-b or --byte-c");
        }
        invocation.yes = raw.yes;
    } else if (name == "ai") {
        if (raw.positional.empty()) check.Refuse("no channel range given (FIRST or FIRST-LAST)");
        CheckChannelRange(check, raw.positional.at(0), invocation);
        CheckWatch(check, sub, raw, invocation);
        invocation.csvPath = raw.csv;
        if (sub.count("--csv") > 0 && raw.csv.empty()) check.Refuse("--csv needs a file name");
    } else if (name == "ao") {
        if (raw.positional.empty()) check.Refuse("no channel given");
        invocation.channel = check.Number(raw.positional.at(0), "channel", 0, 255);
        if (raw.positional.size() == 2) {
            invocation.value = check.Number(raw.positional[1], "value", 0, 65535);
        }
    } else if (name == "do") {
        if (!raw.positional.empty()) {
            std::string reason;
            invocation.lineChange = ParseLineChange(raw.positional, reason);
            if (!invocation.lineChange) check.Refuse(reason);
        }
    } else if (name == "di") {
        CheckWatch(check, sub, raw, invocation);
    }
}

}  // namespace

std::string UsageLine(const std::string& command) {
    const CommandInfo* info = FindCommand(command);
    if (!info)
        return "usage: torviq COMMAND [OPTIONS] (commands: ports scan info set-info ai ao do di)";
    return std::string("usage: torviq ") + info->name + " " + info->usage;
}

std::optional<Invocation> ParseCommandLine(int argc, char** argv) {
    CLI::App app("torviq: find, read and set the modules on a serial line.", "torviq");
    RawOptions raw;
    BuildApp(app, raw);
    if (argc < 2) throw UsageError("", "no command given");
    if (argv[1][0] != '-' && !FindCommand(argv[1])) {
        throw UsageError("", std::string("unknown command '") + argv[1] + "'");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        app.exit(help);
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        throw UsageError(CommandOnLine(argc, argv), error.what());
    }
    const CLI::App* sub = app.get_subcommands().at(0);
    Invocation invocation;
    invocation.command = sub->get_name();
    CheckCommand(*sub, raw, invocation);
    return invocation;
}

}  // namespace cli
