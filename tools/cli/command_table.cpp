/*
 * Ties each command's name and help texts to three functions: one that declares its options, one
 * that checks them and one that runs it. The Add functions bind options to RawOptions, mostly as
 * plain text. Once the command line is parsed, the matching Check function turns that text into
 * the typed fields of an Invocation, or refuses it with a message. The Run function gets only the
 * Invocation, so it relies on the check having gone before. The table is built on first use and
 * searched by name.
 */
#include "command_table.h"

#include <CLI/CLI.hpp>
#include <cctype>

#include "commands.h"
#include "line_states.h"
#include "torviq_dll.h"

namespace cli {
namespace {

// The ports command has nothing to declare or check; this and CheckNothing fill its two places in
// the table.
void AddNoOptions(CLI::App& /*sub*/, RawOptions& /*raw*/) {}

void CheckNothing(const CChecker& /*check*/, const CLI::App& /*sub*/, const RawOptions& /*raw*/,
                  Invocation& /*invocation*/) {}

// The flag given to AddLineOptions must match the one its Check function gives to CheckTarget:
// true for commands that talk to one module, false for scan, which has a range of addresses
// instead.
void AddModuleOptions(CLI::App& sub, RawOptions& raw) {
    AddLineOptions(sub, raw, true);
}

void CheckModule(const CChecker& check, const CLI::App& /*sub*/, const RawOptions& raw,
                 Invocation& invocation) {
    CheckTarget(check, raw, true, invocation);
}

void AddScanOptions(CLI::App& sub, RawOptions& raw) {
    AddLineOptions(sub, raw, false);
    // The default in the help text is only shown, not stored in raw.from. An option left out stays
    // empty, and CheckScan then leaves the Invocation's own value alone.
    sub.add_option("--from", raw.from,
                   "first address (default " + std::to_string(kFirstScanAddress) + ")")
        ->type_name("A");
    sub.add_option("--to", raw.to,
                   "last address (default " + std::to_string(kLastScanAddress) + ")")
        ->type_name("B");
}

void CheckScan(const CChecker& check, const CLI::App& /*sub*/, const RawOptions& raw,
               Invocation& invocation) {
    CheckTarget(check, raw, false, invocation);
    // Scan has its own default wait, used only when -t was not given. It is set after CheckTarget,
    // which deals with the target as a whole.
    if (raw.timeout.empty()) invocation.target.timeoutMs = kScanTimeoutMs;
    if (!raw.from.empty()) invocation.scanFrom = check.Address(raw.from);
    if (!raw.to.empty()) invocation.scanTo = check.Address(raw.to);
    // Compared once the defaults are in place, so giving one end alone is checked as well. Equal
    // ends pass and scan a single address. This also keeps the total in RunScan at 1 or more,
    // which its progress bar divides by.
    if (invocation.scanFrom > invocation.scanTo) {
        check.Refuse("address range " + raw.from + " to " + raw.to + " is reversed");
    }
}

void AddSetInfoOptions(CLI::App& sub, RawOptions& raw) {
    AddLineOptions(sub, raw, true);
    sub.add_option("--byte-a", raw.byteA, "new byteA, 0-255")->type_name("V");
    sub.add_option("--byte-b", raw.byteB, "new byteB, 0-255")->type_name("V");
    sub.add_option("--byte-c", raw.byteC, "new byteC, 0-255")->type_name("V");
    sub.add_flag("-y,--yes", raw.yes, "write without asking");
}

// A byte that is not given stays unset, and RunSetInfo then keeps the module's present value:
// --byte-a 7 alone leaves byteB and byteC as they were read.
void CheckSetInfo(const CChecker& check, const CLI::App& /*sub*/, const RawOptions& raw,
                  Invocation& invocation) {
    CheckTarget(check, raw, true, invocation);
    // Empty text means the option was left out. A zero arrives as "0", which is not empty, and so
    // is a value like any other.
    if (!raw.byteA.empty()) invocation.byteA = check.Number(raw.byteA, "--byte-a", 0, 255);
    if (!raw.byteB.empty()) invocation.byteB = check.Number(raw.byteB, "--byte-b", 0, 255);
    if (!raw.byteC.empty()) invocation.byteC = check.Number(raw.byteC, "--byte-c", 0, 255);
    // Tests whether a value is present, not what it is, so --byte-a 0 alone is enough to go on.
    if (!invocation.byteA && !invocation.byteB && !invocation.byteC) {
        check.Refuse("nothing to set: give --byte-a, --byte-b or --byte-c");
    }
    invocation.yes = raw.yes;
}

void AddAnalogInOptions(CLI::App& sub, RawOptions& raw) {
    AddLineOptions(sub, raw, true);
    sub.add_option("range", raw.positional, "FIRST or FIRST-LAST, channels 0-255")
        ->expected(1)
        ->type_name("FIRST[-LAST]");
    AddWatchOptions(sub, raw);
    sub.add_option("--csv", raw.csv, "log every reading to FILE")->type_name("FILE");
    AddPlotOptions(sub, raw);
}

void CheckAnalogIn(const CChecker& check, const CLI::App& sub, const RawOptions& raw,
                   Invocation& invocation) {
    CheckTarget(check, raw, true, invocation);
    // The next line takes the first positional, so it relies on Refuse not returning. The other
    // checks here that refuse an empty list do the same.
    if (raw.positional.empty()) check.Refuse("no channel range given (FIRST or FIRST-LAST)");
    CheckChannelRange(check, raw.positional.at(0), invocation);
    CheckWatch(check, sub, raw, invocation);
    invocation.csvPath = raw.csv;
    // raw.csv is empty both when --csv is absent and when it was given an empty name; the count
    // tells the two apart. Without this test an empty name would quietly run with no log, as
    // RunAnalogIn takes an empty path to mean none.
    if (sub.count("--csv") > 0 && raw.csv.empty()) check.Refuse("--csv needs a file name");
    CheckPlot(check, sub, raw, invocation);
}

void AddAnalogOutOptions(CLI::App& sub, RawOptions& raw) {
    AddLineOptions(sub, raw, true);
    sub.add_option("channel-and-value", raw.positional, "CHANNEL 0-255, VALUE 0-65535")
        ->expected(1, 2)
        ->type_name("CHANNEL [VALUE]");
}

void CheckAnalogOut(const CChecker& check, const CLI::App& /*sub*/, const RawOptions& raw,
                    Invocation& invocation) {
    CheckTarget(check, raw, true, invocation);
    if (raw.positional.empty()) check.Refuse("no channel given");
    invocation.channel = check.Number(raw.positional.at(0), "channel", 0, 255);
    // The second word decides between reading and writing: "2 800" writes 800 to channel 2, while
    // "2" leaves the value unset and RunAnalogOut only reads.
    if (raw.positional.size() == 2) {
        invocation.value = check.Number(raw.positional[1], "value", 0, 65535);
    }
}

void AddDigitalOutOptions(CLI::App& sub, RawOptions& raw) {
    AddLineOptions(sub, raw, true);
    // No word reads the outputs, one word gives all the states, and two are a verb with its lines,
    // as in "set 0,3,7".
    sub.add_option("states", raw.positional, "STATES, set LINES or clear LINES")
        ->expected(0, 2)
        ->type_name("[STATES]");
}

void CheckDigitalOut(const CChecker& check, const CLI::App& /*sub*/, const RawOptions& raw,
                     Invocation& invocation) {
    CheckTarget(check, raw, true, invocation);
    // Leaves lineChange unset, which marks a plain read and is not an error.
    if (raw.positional.empty()) return;
    std::string reason;
    // An empty result means the words could not be understood; the reason filled in by the parser
    // becomes the message.
    invocation.lineChange = ParseLineChange(raw.positional, reason);
    if (!invocation.lineChange) check.Refuse(reason);
}

void AddDigitalInOptions(CLI::App& sub, RawOptions& raw) {
    AddLineOptions(sub, raw, true);
    AddWatchOptions(sub, raw);
}

void CheckDigitalIn(const CChecker& check, const CLI::App& sub, const RawOptions& raw,
                    Invocation& invocation) {
    CheckTarget(check, raw, true, invocation);
    CheckWatch(check, sub, raw, invocation);
}

// Here -p and -a only label the picture, and both may be left out. AddLineOptions is not used,
// because plotting a log needs no connection to a module.
void AddPlotPictureOptions(CLI::App& sub, RawOptions& raw) {
    sub.add_option("log", raw.positional, "the CSV file that ai --csv wrote")
        ->expected(1)
        ->type_name("LOG.csv");
    sub.add_option("-o,--output", raw.output, "the picture to write, an .svg file")
        ->type_name("FILE.svg");
    sub.add_option("-p,--port", raw.port, "for the title: the COM port the log came from")
        ->type_name("N");
    sub.add_option("-a,--address", raw.address, "for the title: the module it came from")
        ->type_name("A");
    sub.add_option("--range", raw.range, "the value axis from LO to HI (default: the data's)")
        ->type_name("LO:HI");
}

// Whether `name` ends in `suffix`, in any case.
bool EndsWith(const std::string& name, const std::string& suffix) {
    // Needed before the subtraction below: sizes are unsigned, so a name shorter than the suffix
    // would wrap round to a huge index.
    if (name.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        // Only the name is lowered, so the suffix must be passed in lower case: "RUN.SVG" matches
        // ".svg". The cast matters for file names beyond ASCII, as tolower is undefined for
        // negative char values.
        if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) !=
            suffix[i]) {
            return false;
        }
    }
    return true;
}

void CheckPlotPicture(const CChecker& check, const CLI::App& /*sub*/, const RawOptions& raw,
                      Invocation& invocation) {
    if (raw.positional.empty() || raw.positional[0].empty()) check.Refuse("no log given");
    invocation.logPath = raw.positional[0];
    if (raw.output.empty()) check.Refuse("no picture given (-o FILE.svg)");
    // Tested before the general .svg rule so that a .png name gets the more telling message.
    if (EndsWith(raw.output, ".png")) {
        check.Refuse("-o " + raw.output + ": PNG is not made; name an .svg file");
    }
    if (!EndsWith(raw.output, ".svg")) check.Refuse("-o " + raw.output + " is not an .svg file");
    invocation.picturePath = raw.output;
    // Left unset when not given, which TitleOf reads as leaving that part out of the title.
    if (!raw.port.empty()) invocation.logPort = check.Number(raw.port, "COM port", 1, 255);
    if (!raw.address.empty()) invocation.logAddress = check.Address(raw.address);
    invocation.plot.range = CheckRange(check, raw);
}

// The entries are filled by position: name, summary, usage, examples, then the Add, Check and Run
// functions. Add and Check must belong together, since a Check function reads the RawOptions
// fields that its partner binds. The channel limit in the ai summary is built from the library's
// constant, so the help follows it.
std::vector<Command> MakeCommands() {
    return {
        {"ports", "List the COM ports that the system knows.", "[--json]",
         "  torviq ports\n  torviq ports --json", AddNoOptions, CheckNothing, RunPorts},
        {"scan", "Ask every address of a range for its information record.",
         "-p N [--from A] [--to B] [-t MS] [-b BAUD] [--json]",
         "  torviq scan -p 3\n  torviq scan -p 3 --from 1 --to 0x1F -t 50", AddScanOptions,
         CheckScan, RunScan},
        {"info", "Read a module's information record.", "-p N -a A [-t MS] [-b BAUD] [--json]",
         "  torviq info -p 3 -a 5\n  torviq info -p 3 -a 0x05 --json", AddModuleOptions,
         CheckModule, RunInfo},
        {"set-info",
         "Write a module's settings byteA, byteB, byteC; shows the record before and after.",
         "-p N -a A [--byte-a V] [--byte-b V] [--byte-c V] [--yes] [-t MS] [-b BAUD] [--json]",
         "  torviq set-info -p 3 -a 5 --byte-a 7\n"
         "  torviq set-info -p 3 -a 5 --byte-b 0x80 --byte-c 255 --yes",
         AddSetInfoOptions, CheckSetInfo, RunSetInfo},
        {"ai",
         "Read analog inputs FIRST to LAST (at most " + std::to_string(TORVIQ_MAX_ANALOG_CHANNELS) +
             " channels).",
         "FIRST[-LAST] -p N -a A [--watch [MS]] [--count K] [--csv FILE] "
         "[--plot [MODE]] [--range LO:HI] [-t MS] [-b BAUD] [--json]",
         "  torviq ai 0-7 -p 3 -a 1\n  torviq ai 0-7 -p 3 -a 1 --watch 250\n"
         "  torviq ai 0-3 -p 3 -a 1 --watch 1000 --count 60 --csv log.csv\n"
         "  torviq ai 0-3 -p 3 -a 1 --watch 100 --plot --csv log.csv",
         AddAnalogInOptions, CheckAnalogIn, RunAnalogIn},
        {"ao", "Read back analog output CHANNEL, or write VALUE to it and read it back.",
         "CHANNEL [VALUE] -p N -a A [-t MS] [-b BAUD] [--json]",
         "  torviq ao 2 -p 3 -a 1\n  torviq ao 2 800 -p 3 -a 1", AddAnalogOutOptions,
         CheckAnalogOut, RunAnalogOut},
        {"do",
         "Read the 16 digital outputs, or write them: STATES is 16 digits 0/1 (line 0 first), a "
         "hex word 0xNNNN (line i is bit i), set LINES or clear LINES.",
         "[STATES | set LINES | clear LINES] -p N -a A [-t MS] [-b BAUD] [--json]",
         "  torviq do -p 3 -a 1\n  torviq do 1000000000000001 -p 3 -a 1\n"
         "  torviq do 0x8001 -p 3 -a 1\n  torviq do set 0,3,7 -p 3 -a 1\n"
         "  torviq do clear 3 -p 3 -a 1",
         AddDigitalOutOptions, CheckDigitalOut, RunDigitalOut},
        {"di", "Read the 16 digital inputs.",
         "-p N -a A [--watch [MS]] [--count K] [-t MS] [-b BAUD] [--json]",
         "  torviq di -p 3 -a 1\n  torviq di -p 3 -a 1 --watch", AddDigitalInOptions,
         CheckDigitalIn, RunDigitalIn},
        {"plot", "Draw a run that ai --csv logged as an SVG picture: a line per channel over time.",
         "LOG.csv -o FILE.svg [-p N] [-a A] [--range LO:HI] [--json]",
         "  torviq plot log.csv -o run.svg\n  torviq plot log.csv -o run.svg -p 3 -a 1",
         AddPlotPictureOptions, CheckPlotPicture, RunPlot},
    };
}

}  // namespace

// Built on the first call and kept until the program ends, so references to the table and pointers
// from FindCommand stay valid. C++ makes this initialisation happen once even if several threads
// call at the same time.
const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = MakeCommands();
    return kCommands;
}

// The match is exact and minds case: "set-info" is found, "Set-Info" is not. Callers must be ready
// for null when the name is unknown.
const Command* FindCommand(const std::string& name) {
    for (const Command& command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

}  // namespace cli
