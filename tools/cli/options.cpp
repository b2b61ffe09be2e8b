#include "options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <string>

#include "command_table.h"
#include "exit_status.h"
#include "option_checks.h"
#include "tool_error.h"

namespace cli {
namespace {

// The width the help's footer lines are filled to.
constexpr std::size_t kFooterWidth = 90;

// "Exit status: 0 success, 2 bad arguments, ..." in lines of kFooterWidth.
std::string ExitStatusFooter() {
    std::string text;
    std::string line = "Exit status:";
    const std::size_t count = std::size(kExitStatusMeanings);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string item = std::to_string(kExitStatusMeanings[i].status) + " " +
                                 kExitStatusMeanings[i].meaning + (i + 1 < count ? "," : ".");
        // The 1 is the joining space. The first line reaches 84 characters with "5 bad reply,";
        // the 25 of "6 set-info not confirmed," would make 110, so that item starts the next line.
        if (line.size() + 1 + item.size() > kFooterWidth) {
            text += line + "\n";
            line = item;
        } else {
            line += " " + item;
        }
    }
    return text + line;
}

// The options keep references to `raw`, which must therefore outlive the parsing. All subcommands
// write to the same fields, which works because exactly one subcommand is accepted per run.
void BuildApp(CLI::App& app, RawOptions& raw) {
    app.require_subcommand(1, 1);
    app.footer("Run 'torviq COMMAND --help' for a command's options and examples.\n" +
               ExitStatusFooter());
    for (const Command& command : Commands()) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        sub->footer("Usage: torviq " + command.name + " " + command.usage + "\nExamples:\n" +
                    command.examples);
        CLI::Option* json = sub->add_flag("--json", raw.json, "print one JSON object");
        sub->add_flag("--trace", raw.trace,
                      "write the library's trace to standard error: each opening and closing "
                      "of the port and every exchange in hex, with its result in words");
        command.addOptions(*sub, raw);
        // Looked up only after addOptions, which is what may add --watch; the lookup gives null
        // for a command without it.
        if (sub->get_option_no_throw("--watch")) {
            json->description("print one JSON object (one per reading with --watch)");
        }
        // What CLI11 does not know is refused below, in the tool's words.
        sub->allow_extras();
    }
}

// A refusal of CLI11's in the tool's words: "--port: 1 required N missing"
// becomes "--port needs a value".
std::string InOurWords(const CLI::ParseError& error) {
    const std::string text = error.what();
    const std::size_t colon = text.find(": ");
    const std::string option = colon == std::string::npos ? "" : text.substr(0, colon);
    // These tests depend on the wording of CLI11's messages. A text that matches none of them is
    // passed on with its first letter in lower case.
    if (!option.empty() && text.find("required") != std::string::npos) {
        if (text.find("missing") != std::string::npos) return option + " needs a value";
        if (text.find("At Most") != std::string::npos) {
            // A name without a leading dash is a positional argument, so having too many of them
            // is not a repeated option.
            return option[0] == '-' ? option + " is given more than once" : "too many arguments";
        }
    }
    std::string reason = text;
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return reason;
}

// An argument that no option of the command takes.
std::string Unexpected(const std::string& argument) {
    // A lone "-" counts as an argument, not an option; "-5" is reported as an unknown option.
    return (argument.size() > 1 && argument[0] == '-' ? "unknown option '"
                                                      : "unexpected argument '") +
           argument + "'";
}

// The command named on the command line, for the usage line of a refusal
// found before CLI11 knows which subcommand it parses.
std::string CommandOnLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The first word that equals a command name wins. With no match, the empty result makes
        // UsageLine list all commands.
        if (FindCommand(argv[i])) return argv[i];
    }
    return "";
}

// An empty value ("-t ''") would read as the option not given and the
// command would run with the default: it is refused like a missing one.
void RefuseEmptyValues(const CLI::App& sub) {
    for (const CLI::Option* option : sub.get_options()) {
        if (option->get_positional() || option->count() == 0) continue;
        for (const std::string& value : option->results()) {
            if (value.empty()) {
                throw CUsageError(sub.get_name(), option->get_name() + " needs a value, not ''");
            }
        }
    }
}

}  // namespace

std::string UsageLine(const std::string& command) {
    const Command* row = FindCommand(command);
    if (row) return "usage: torviq " + row->name + " " + row->usage;
    std::string names;
    for (const Command& each : Commands()) names += (names.empty() ? "" : " ") + each.name;
    return "usage: torviq COMMAND [OPTIONS] (commands: " + names + ")";
}

std::optional<Invocation> ParseCommandLine(int argc, char** argv) {
    CLI::App app("torviq: find, read and set the modules on a serial line.", "torviq");
    RawOptions raw;
    BuildApp(app, raw);
    if (argc < 2) throw CUsageError("", "no command given");
    const std::string first = argv[1];
    if (first[0] != '-' && !FindCommand(first)) {
        throw CUsageError("", "unknown command '" + first + "'");
    }
    if (first[0] == '-' && first != "-h" && first != "--help") {
        throw CUsageError("", Unexpected(first) + " before the command");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        app.exit(help);
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        throw CUsageError(CommandOnLine(argc, argv), InOurWords(error));
    }
    const CLI::App* sub = app.get_subcommands().at(0);
    const auto extras = sub->remaining();
    if (!extras.empty()) throw CUsageError(sub->get_name(), Unexpected(extras.front()));
    RefuseEmptyValues(*sub);
    const Command* command = FindCommand(sub->get_name());
    Invocation invocation;
    invocation.command = command->name;
    invocation.json = raw.json;
    invocation.trace = raw.trace;
    command->check(CChecker(command->name), *sub, raw, invocation);
    return invocation;
}

}  // namespace cli
