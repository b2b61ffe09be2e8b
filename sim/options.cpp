/*
 * Turns the command line into an Options value and builds the help text. ParseOptions walks the
 * arguments with getopt_long, sends numeric values through ParseNumber and network addresses
 * through ParseNetAddress, and checks how the options fit together once all of them are read.
 * Problems are thrown as UsageError with a message that is ready to print. ModuleList wraps the
 * table of module kinds into the middle of the help, between two fixed texts.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace torviq_sim {
namespace {

const char kUsageHead[] =
    "Usage: torviq-sim [options] --com N [--wine-prefix DIR]\n"
    "   or: torviq-sim [options] --link PATH\n"
    "   or: torviq-sim [options] --tcp [HOST:]PORT | --rfc2217 [HOST:]PORT\n"
    "\n"
    "Simulates the data-acquisition modules of one serial line on a\n"
    "pseudo-terminal or a TCP port and answers their request frames until\n"
    "stopped by SIGINT or SIGTERM; the published name is removed on the way\n"
    "out.\n"
    "A name that exists already is not taken: the simulator says what it\n"
    "leads to and who holds it, and exits. A program that opens the line\n"
    "finds it quiet: what was still to be sent to the program that closed\n"
    "it is dropped (--log counts it).\n"
    "\n"
    "Where the line appears:\n"
    "  --com N            as COM port N (1-255) of a Wine prefix: the symlink\n"
    "                     DIR/dosdevices/comN\n"
    "  --wine-prefix DIR  the prefix for --com, made by wineboot (default:\n"
    "                     $WINEPREFIX, else $HOME/.wine)\n"
    "  --link PATH        as a symlink at PATH, for programs that open a\n"
    "                     device path\n"
    "  --tcp [HOST:]PORT  on a TCP port, raw: the bytes as they are, one\n"
    "                     client at a time (HOST 127.0.0.1 unless given, an\n"
    "                     IPv6 address in brackets; PORT 0: one the system\n"
    "                     picks, printed on start)\n"
    "  --rfc2217 [HOST:]PORT\n"
    "                     the same as Telnet with the COM Port Control option\n"
    "                     (RFC 2217), as a network serial server: the client\n"
    "                     sets the rate that --pace follows\n"
    "\n"
    "Behaviour:\n"
    "  --pace             model the line's baud rate, as set by the program on\n"
    "                     the other end (10 bits per byte): answer once the\n"
    "                     request would have crossed the wire, and send each\n"
    "                     reply byte in its own time on the wire\n"
    "  --echo             send every byte received straight back, as it\n"
    "                     arrives and before any reply: a two-wire line whose\n"
    "                     adapter echoes what it sends\n"
    "  --late-ms MS       delay of the late module 0xF5 (default 1500); make\n"
    "                     it longer than the caller's reply time-out\n"
    "  --slow-gap-ms MS   wait before each 2-byte piece of the slow module\n"
    "                     0xF7 after the first (default 30)\n"
    "  --frame-gap-ms MS  a frame still incomplete after the line has been\n"
    "                     quiet this long is dropped (default 100)\n"
    "  --hangup-ms MS     how long the line stays down after module 0xF8\n"
    "                     hangs it up (default 1000)\n"
    "  --flood-bytes N    bytes the flood module 0xF9 sends (default 1048576)\n"
    "\n"
    "Diagnostics:\n"
    "  --log              print every frame received and sent, in hex, with\n"
    "                     dropped bytes and unanswered requests, on stdout;\n"
    "                     on the network also the connections and the Telnet\n"
    "                     negotiation\n"
    "  --strict           report every dropped byte and every request a\n"
    "                     simulated module does not take on stderr, and exit\n"
    "                     with status 1 at the end if there was any\n"
    "  --help             show this text\n"
    "\n";

// These formulas repeat those of the module model and must change with them. For example, A = 100
// and c = 2 give 100000 + 514 = 100514, which reads as 34978 after mod 65536.
const char kUsageTail[] =
    "Healthy module with address A (faulty ones hold the same values):\n"
    "  info: wordA 1000+A, wordB 2000+A, wordC 0xFF00+A; settings byteA A,\n"
    "        byteB 0x80, byteC 0xFF until CMD_SET_INFO changes them\n"
    "  digital outputs: 16, all clear until CMD_SET_DO sets them\n"
    "  digital inputs: lines 0-7 = A XOR 0xA5, lines 8-15 = A\n"
    "  analog outputs: channels 0-255, 0 until CMD_SET_DA sets them\n"
    "  analog inputs: channel c = (1000*A + 257*c) mod 65536\n";

// The module list of --help, one row per kind: the address, then the
// description wrapped to the width of a terminal.
std::string ModuleList() {
    // Descriptions start after 2 + 11 = 13 columns, which leaves 65 of the 78 for their words.
    constexpr size_t kIndent = 2;
    constexpr size_t kAddressWidth = 11;
    constexpr size_t kWidth = 78;
    std::string list = "Modules (address: behaviour):\n";
    for (const ModuleKind& kind : ModuleKinds()) {
        std::string line = std::string(kIndent, ' ') + AddressText(kind);
        // Pads the address to column 13. resize also cuts, so an address text longer than 11
        // characters would lose its end, and one of exactly 11 would touch the description.
        line.resize(kIndent + kAddressWidth, ' ');
        const std::string description = kind.description;
        size_t start = 0;
        bool lineHasWords = false;
        while (start < description.size()) {
            size_t end = description.find(' ', start);
            if (end == std::string::npos) end = description.size();
            const std::string word = description.substr(start, end - start);
            // The 1 is the blank before the word: at 70 columns a word of 7 still fits (78) and
            // one of 8 wraps. A word too long for any line is not split, because the first word of
            // a line is added without this check.
            if (lineHasWords && line.size() + 1 + word.size() > kWidth) {
                list += line + "\n";
                line = std::string(kIndent + kAddressWidth, ' ');
                lineHasWords = false;
            }
            line += (lineHasWords ? " " : "") + word;
            lineHasWords = true;
            // Steps over the blank. After the last word this is one past the end of the
            // description, which ends the loop.
            start = end + 1;
        }
        // Writes the line still being filled; a kind with an empty description gets its address
        // row here too.
        list += line + "\n";
    }
    return list;
}

// The whole of `text` as a decimal number from `low` to `high`.
long ParseNumber(const char* text, const std::string& option, long low, long high,
                 const char* belowLow = nullptr, const char* aboveHigh = nullptr) {
    const std::string given = option + " " + text;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look bad.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The first test catches text with no digits, such as an empty value or "abc", the second
    // anything after the number, as in "12x". strtol itself skips leading blanks and takes a sign,
    // so "+5" passes.
    if (end == text || *end != '\0' || errno == ERANGE) {
        throw UsageError(given + ": not a number");
    }
    if (value < low) {
        // The caller's own words replace the standard ones when given: "--com 0: ports start at
        // 1", but "--late-ms -1: at least 0".
        throw UsageError(given + ": " + (belowLow ? belowLow : "at least " + std::to_string(low)));
    }
    if (value > high) {
        throw UsageError(given + ": " +
                         (aboveHigh ? aboveHigh : "at most " + std::to_string(high)));
    }
    return value;
}

// The upper limit is ten minutes, so the value fits an int.
int ParseMs(const char* text, const char* option) {
    return static_cast<int>(ParseNumber(text, option, 0, 600000));
}

}  // namespace

// A const array at namespace scope is normally private to its source file; the extern declaration
// in options.h gives this one external linkage, so that header must stay included here.
const char kUsageLine[] =
    "usage: torviq-sim --com N [--wine-prefix DIR] [options] | --link PATH [options]"
    " | --tcp|--rfc2217 [HOST:]PORT [options] (--help lists them)\n";

void ParseNetAddress(const char* text, const std::string& option, std::string& host, int& port) {
    const std::string given = option + " " + text;
    const std::string value = text;
    std::string portText = value;
    // Three forms are told apart: a leading bracket, a colon elsewhere, or a bare port, which
    // leaves host as the caller set it.
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        // The length is tested before the character after the bracket is read, and close == 1
        // refuses the empty "[]:80". For "[::1]:5000" the bracket closes at 4, so the host is the
        // 3 characters from 1 and the port starts at 6.
        if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':' ||
            close == 1) {
            throw UsageError(given + ": an IPv6 address goes in brackets, then :PORT");
        }
        host = value.substr(1, close - 1);
        portText = value.substr(close + 2);
    } else if (value.find(':') != std::string::npos) {
        const size_t colon = value.rfind(':');
        // Refuses an empty host, as in ":80", and more than one colon, as in "::1:80", where the
        // port could not be told from the address.
        if (colon == 0 || value.find(':') != colon) {
            throw UsageError(given + ": give [HOST:]PORT, an IPv6 address in brackets");
        }
        host = value.substr(0, colon);
        portText = value.substr(colon + 1);
    }
    // Only the port part is passed on, so "--tcp localhost:70000" is reported as "--tcp 70000: at
    // most 65535". By then host is already changed, so the caller should not use it after a throw.
    port = static_cast<int>(ParseNumber(portText.c_str(), option, 0, 65535));
}

std::string HelpText() {
    return kUsageHead + ModuleList() + kUsageTail;
}

// Fields whose option is absent keep the values they came in with, and a repeated option such as
// --link overwrites the earlier value. After a throw the options may be half filled.
void ParseOptions(int argc, char** argv, Options& options) {
    enum {
        // The codes start above every character value, so they cannot collide with the ':' and '?'
        // that getopt_long returns for errors.
        kCom = 1000,
        kPrefix,
        kLink,
        kTcp,
        kRfc2217,
        kPace,
        kEcho,
        kLate,
        kSlow,
        kGap,
        kHangUp,
        kFlood,
        kLog,
        kStrict,
        kHelp
    };
    // With a null flag pointer, getopt_long returns the last field of the matching row. The row of
    // zeros marks the end of the table and must stay last.
    static const option kLong[] = {
        {"com", required_argument, nullptr, kCom},
        {"wine-prefix", required_argument, nullptr, kPrefix},
        {"link", required_argument, nullptr, kLink},
        {"tcp", required_argument, nullptr, kTcp},
        {"rfc2217", required_argument, nullptr, kRfc2217},
        {"pace", no_argument, nullptr, kPace},
        {"echo", no_argument, nullptr, kEcho},
        {"late-ms", required_argument, nullptr, kLate},
        {"slow-gap-ms", required_argument, nullptr, kSlow},
        {"frame-gap-ms", required_argument, nullptr, kGap},
        {"hangup-ms", required_argument, nullptr, kHangUp},
        {"flood-bytes", required_argument, nullptr, kFlood},
        {"log", no_argument, nullptr, kLog},
        {"strict", no_argument, nullptr, kStrict},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the errors are reported below, in this program's words
    int code = 0;
    // The leading ':' makes a missing value come back as ':' instead of '?', which lets the two
    // errors have their own messages. There are no short options.
    while ((code = getopt_long(argc, argv, ":", kLong, nullptr)) != -1) {
        switch (code) {
            case kCom:
                options.comNumber = static_cast<int>(
                    ParseNumber(optarg, "--com", 1, 255, "ports start at 1", "ports go up to 255"));
                break;
            case kPrefix:
                options.winePrefix = optarg;
                break;
            case kLink:
                options.linkPath = optarg;
                break;
            case kTcp:
            case kRfc2217:
                // Serving starts as kPty, so any other value means that one of these two options
                // came earlier; giving the same one twice is refused as well.
                if (options.serving != Serving::kPty)
                    throw UsageError("--tcp and --rfc2217: give one");
                options.serving = code == kTcp ? Serving::kTcp : Serving::kRfc2217;
                ParseNetAddress(optarg, code == kTcp ? "--tcp" : "--rfc2217", options.netHost,
                                options.netPort);
                break;
            case kPace:
                options.pace = true;
                break;
            case kEcho:
                options.echo = true;
                break;
            case kLate:
                options.timing.lateReplyMs = ParseMs(optarg, "--late-ms");
                break;
            case kSlow:
                options.timing.slowPieceGapMs = ParseMs(optarg, "--slow-gap-ms");
                break;
            case kGap:
                // A gap of 0 is accepted but raised to 1 ms.
                options.frameGapMs = std::max(1, ParseMs(optarg, "--frame-gap-ms"));
                break;
            case kHangUp:
                options.timing.hangUpMs = ParseMs(optarg, "--hangup-ms");
                break;
            case kFlood:
                options.timing.floodBytes =
                    static_cast<size_t>(ParseNumber(optarg, "--flood-bytes", 0, 1L << 30));
                break;
            case kLog:
                options.log = true;
                break;
            case kStrict:
                options.strict = true;
                break;
            case kHelp:
                // Takes effect as soon as it is reached: "--help --com 0" prints the help, while
                // "--com 0 --help" throws first.
                std::fputs(HelpText().c_str(), stdout);
                std::exit(0);
            case ':':
                // getopt_long has already stepped past the option. A value counts as missing only
                // at the end of the command line: in "--link --log" the path becomes "--log".
                throw UsageError(std::string(argv[optind - 1]) + ": needs a value");
            default:
                throw UsageError(std::string(argv[optind - 1]) + ": unknown option");
        }
    }
    // getopt_long moves arguments that belong to no option to the end, so the first of them stands
    // at optind wherever it was typed.
    if (optind < argc) throw UsageError(std::string(argv[optind]) + ": unexpected argument");
    // Each test adds 0 or 1, so "--com 3 --tcp 5000" gives 2. A comNumber of 0 can only mean that
    // --com is absent, since its lowest value is 1, and an empty --link path counts as not given.
    const int places =
        (options.comNumber > 0) + !options.linkPath.empty() + (options.serving != Serving::kPty);
    if (places > 1) throw UsageError("--com, --link, --tcp and --rfc2217: give one");
    if (places == 0) throw UsageError("give --com N, --link PATH, --tcp or --rfc2217");
    if (!options.winePrefix.empty() && options.comNumber == 0) {
        throw UsageError("--wine-prefix: only with --com");
    }
}

}  // namespace torviq_sim
