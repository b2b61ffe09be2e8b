// torviq-sim: a line of simulated data-acquisition modules on a
// pseudo-terminal, published as a Wine COM port or at a path of one's
// choosing. See --help and README.md.
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "frame_parser.h"
#include "module_line.h"
#include "pty_port.h"
#include "reply_scheduler.h"

using namespace torviq_sim;

namespace {

const char kUsage[] =
    "Usage: torviq-sim [options] --com N [--wine-prefix DIR]\n"
    "       torviq-sim [options] --link PATH\n"
    "\n"
    "Simulates the data-acquisition modules of one serial line on a\n"
    "pseudo-terminal and answers their request frames until stopped by\n"
    "SIGINT or SIGTERM; the published name is removed on the way out.\n"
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
    "\n"
    "Behaviour:\n"
    "  --pace             model the line's baud rate, as set by the program on\n"
    "                     the other end (10 bits per byte): answer once the\n"
    "                     request would have crossed the wire, and send each\n"
    "                     reply byte in its own time on the wire\n"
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
    "                     dropped bytes and unanswered requests, on stdout\n"
    "  --strict           report every dropped byte and every request a\n"
    "                     simulated module does not take on stderr, and exit\n"
    "                     with status 1 at the end if there was any\n"
    "  --help             show this text\n"
    "\n"
    "Modules (address: behaviour):\n"
    "  0x01-0x1F  healthy\n"
    "  0xF0       silent\n"
    "  0xF1       reply cut off after 3 bytes\n"
    "  0xF2       wrong checksum\n"
    "  0xF3       wrong length byte (one more than the length)\n"
    "  0xF4       one byte too many (an extra payload byte)\n"
    "  0xF5       late reply (--late-ms)\n"
    "  0xF6       noise bytes 00 FF 55 before the reply\n"
    "  0xF7       slow reply in 2-byte pieces (--slow-gap-ms)\n"
    "  0xF8       3 bytes of its reply, then the line hangs up: the pty is\n"
    "             closed and its name removed, and after --hangup-ms a new\n"
    "             pty is published under the same name\n"
    "  0xF9       pseudo-random bytes (--flood-bytes) instead of its reply\n"
    "  others     not present: never answered\n"
    "Healthy module with address A (faulty ones hold the same values):\n"
    "  info: wordA 1000+A, wordB 2000+A, wordC 0xFF00+A; settings byteA A,\n"
    "        byteB 0x80, byteC 0xFF until CMD_SET_INFO changes them\n"
    "  digital outputs: 16, all clear until CMD_SET_DO sets them\n"
    "  digital inputs: lines 0-7 = A XOR 0xA5, lines 8-15 = A\n"
    "  analog outputs: channels 0-255, 0 until CMD_SET_DA sets them\n"
    "  analog inputs: channel c = (1000*A + 257*c) mod 65536\n";

struct Options {
    int comNumber = 0;  // 0: --link instead
    std::string winePrefix;
    std::string linkPath;
    bool pace = false;
    bool log = false;
    bool strict = false;
    int frameGapMs = 100;
    LineTiming timing;
};

volatile sig_atomic_t stopSignal = 0;
volatile pid_t forwardTo = 0;

void OnStop(int signalNumber) {
    stopSignal = signalNumber;
}
void OnForward(int signalNumber) {
    if (forwardTo > 0) kill(forwardTo, signalNumber);
}

void InstallHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const char kUsageLine[] =
    "usage: torviq-sim --com N [--wine-prefix DIR] [options] | --link PATH [options]"
    " (--help lists them)\n";

// A problem with the command line: "OPTION VALUE: what is wrong".
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The whole of `text` as a decimal number from `low` to `high`.
long ParseNumber(const char* text, const std::string& option, long low, long high,
                 const char* belowLow = nullptr, const char* aboveHigh = nullptr) {
    const std::string given = option + " " + text;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) {
        throw UsageError(given + ": not a number");
    }
    if (value < low) {
        throw UsageError(given + ": " + (belowLow ? belowLow : "at least " + std::to_string(low)));
    }
    if (value > high) {
        throw UsageError(given + ": " +
                         (aboveHigh ? aboveHigh : "at most " + std::to_string(high)));
    }
    return value;
}

int ParseMs(const char* text, const char* option) {
    return static_cast<int>(ParseNumber(text, option, 0, 600000));
}

// Throws UsageError when the options are unusable.
void ParseOptions(int argc, char** argv, Options& options) {
    enum {
        kCom = 1000,
        kPrefix,
        kLink,
        kPace,
        kLate,
        kSlow,
        kGap,
        kHangUp,
        kFlood,
        kLog,
        kStrict,
        kHelp
    };
    static const option kLong[] = {
        {"com", required_argument, nullptr, kCom},
        {"wine-prefix", required_argument, nullptr, kPrefix},
        {"link", required_argument, nullptr, kLink},
        {"pace", no_argument, nullptr, kPace},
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
    int code;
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
            case kPace:
                options.pace = true;
                break;
            case kLate:
                options.timing.lateReplyMs = ParseMs(optarg, "--late-ms");
                break;
            case kSlow:
                options.timing.slowPieceGapMs = ParseMs(optarg, "--slow-gap-ms");
                break;
            case kGap:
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
                std::fputs(kUsage, stdout);
                std::exit(0);
            case ':':
                throw UsageError(std::string(argv[optind - 1]) + ": needs a value");
            default:
                throw UsageError(std::string(argv[optind - 1]) + ": unknown option");
        }
    }
    if (optind < argc) throw UsageError(std::string(argv[optind]) + ": unexpected argument");
    if (options.comNumber > 0 && !options.linkPath.empty()) {
        throw UsageError("--com and --link: give one");
    }
    if (options.comNumber == 0 && options.linkPath.empty()) {
        throw UsageError("give --com N or --link PATH");
    }
    if (!options.winePrefix.empty() && options.comNumber == 0) {
        throw UsageError("--wine-prefix: only with --com");
    }
}

// The Wine prefix of --com: --wine-prefix, else $WINEPREFIX, else
// $HOME/.wine. Returns the link path, or "" after saying why there is none.
std::string WineComLink(const Options& options) {
    std::string prefix = options.winePrefix;
    if (prefix.empty() && std::getenv("WINEPREFIX")) prefix = std::getenv("WINEPREFIX");
    if (prefix.empty() && std::getenv("HOME")) prefix = std::string(std::getenv("HOME")) + "/.wine";
    if (prefix.empty()) {
        std::fputs("torviq-sim: --com needs --wine-prefix, $WINEPREFIX or $HOME\n", stderr);
        return "";
    }
    struct stat folder {};
    if (stat((prefix + "/dosdevices").c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        std::fprintf(stderr,
                     "torviq-sim: %s is not a Wine prefix (it has no dosdevices folder); "
                     "make it first with: WINEPREFIX=%s wineboot -i\n",
                     prefix.c_str(), prefix.c_str());
        return "";
    }
    return PtyPort::WineComLinkPath(prefix, options.comNumber);
}

// The pty can become the controlling terminal only of a session leader, and
// setsid() fails in a process group leader (as a shell job is): such a
// process runs the simulator in a child and passes the stop signals on.
void LeaveProcessGroupLeadership() {
    if (getpid() != getpgrp()) return;
    const pid_t child = fork();
    if (child <= 0) return;  // the child (or no fork): carry on
    forwardTo = child;
    InstallHandler(OnForward);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

class Simulator {
public:
    Simulator(const Options& options, PtyPort& port)
        : options_(options), port_(port), line_(options.timing) {}

    // Serves the line until a stop signal; returns the exit status.
    int Run() {
        uint8_t buffer[512];
        int64_t lastReceiveUs = Now();
        while (stopSignal == 0) {
            if (!port_.IsOpen() && Now() >= reopenDueUs_) BringLineBack();
            FollowFarEnd();
            SendDue();
            const int64_t now = Now();
            int64_t waitUs = 100000;
            if (!port_.IsOpen()) waitUs = std::min(waitUs, reopenDueUs_ - now);
            if (!scheduler_.Empty()) waitUs = std::min(waitUs, scheduler_.NextDueUs() - now);
            if (parser_.Pending() > 0) {
                waitUs = std::min(waitUs, lastReceiveUs + options_.frameGapMs * 1000 - now);
            }
            const int waitMs = static_cast<int>(std::max<int64_t>(0, (waitUs + 999) / 1000));
            const size_t count = port_.Read(buffer, sizeof buffer, waitMs);
            if (count > 0) {
                lastReceiveUs = Now();
                // A program that opened the line before sending these bytes
                // finds it quiet: what the last one left is dropped first.
                FollowFarEnd();
                Handle(parser_.Feed(buffer, count));
            } else if (parser_.Pending() > 0 &&
                       Now() - lastReceiveUs >= options_.frameGapMs * 1000) {
                Handle(parser_.Flush());
            }
        }
        if (options_.strict && problems_ > 0) {
            std::fprintf(stderr, "torviq-sim: %d problem(s) on the line\n", problems_);
            return 1;
        }
        return 0;
    }

private:
    int64_t Now() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }

    void Log(const char* direction, const Bytes& bytes, const std::string& note) {
        if (!options_.log) return;
        std::printf("%9.3f %s %s%s%s\n", Now() / 1e6, direction, ToHex(bytes).c_str(),
                    note.empty() ? "" : "  ", note.c_str());
        std::fflush(stdout);
    }

    void Problem(const std::string& what) {
        ++problems_;
        if (options_.strict) std::fprintf(stderr, "torviq-sim: %s\n", what.c_str());
    }

    void SendDue() {
        const Bytes due = scheduler_.TakeDue(Now());
        if (due.empty()) return;
        if (!port_.FarEndOpen()) {
            droppedForClosedLine_ += due.size();  // nobody would read them
            return;
        }
        if (!port_.Write(due.data(), due.size())) {
            std::fputs("torviq-sim: the far end does not read; reply bytes were lost\n", stderr);
        }
    }

    // A program that opens the line starts on a quiet line, as on a real
    // port: what was still to be sent to the program that closed it (a late
    // reply, a flood), what it left unread and a request it left unfinished
    // are dropped, and the log says how many bytes that was.
    void FollowFarEnd() {
        const PtyPort::FarEnd farEnd = port_.TakeFarEndEvents();
        if (farEnd.closed) {
            droppedForClosedLine_ += scheduler_.PendingBytes() + port_.DropUnread();
            scheduler_ = ReplyScheduler();
            parser_ = FrameParser();
            Log("clos", {}, "(line closed by the program)");
        }
        if (farEnd.opened) {
            droppedForClosedLine_ += scheduler_.PendingBytes() + port_.DropUnread();
            scheduler_ = ReplyScheduler();
            Log("open", {},
                "(line opened; " + std::to_string(droppedForClosedLine_) +
                    " bytes left from before dropped)");
            droppedForClosedLine_ = 0;
        }
    }

    // Module 0xF8: what it sent is out; the line goes down until
    // reopenDueUs_. Replies still due are lost with the line.
    void HangUp() {
        SendDue();
        port_.HangUp();
        scheduler_ = ReplyScheduler();
        parser_ = FrameParser();
        reopenDueUs_ = Now() + static_cast<int64_t>(options_.timing.hangUpMs) * 1000;
        Log("down", {}, "(line hung up for " + std::to_string(options_.timing.hangUpMs) + " ms)");
    }

    void BringLineBack() {
        port_.Reopen();
        Log("up  ", {}, "(line back as " + port_.SlavePath() + ")");
    }

    void Handle(const std::vector<ParsedItem>& items) {
        for (const ParsedItem& item : items) {
            if (!item.isFrame) {
                Log("drop", item.bytes, "(" + item.reason + ")");
                Problem("dropped " + ToHex(item.bytes) + " (" + item.reason + ")");
                continue;
            }
            char module[64];
            std::snprintf(module, sizeof module, "module 0x%02X ", item.bytes[kAddressByte]);
            const Response response = line_.Handle(item.bytes);
            Log("rx  ", item.bytes,
                std::string("(") + module + BehaviourName(response.behaviour) + ")");
            if (response.behaviour == Behaviour::kNotSimulated) continue;
            if (!response.accepted) {
                Log("    ", {}, "not answered: " + response.reason);
                Problem(std::string(module) + "did not take " + ToHex(item.bytes) + ": " +
                        response.reason);
                continue;
            }
            LogReply(response);
            // The pty hands the request over at once; on a paced line the
            // module could start answering only once the request's last byte
            // had crossed the wire.
            const int64_t byteTime = options_.pace ? ByteTimeUs(port_.BaudRate()) : 0;
            const int64_t requestWireUs = byteTime * static_cast<int64_t>(item.bytes.size());
            scheduler_.Schedule(response.pieces, Now() + requestWireUs, byteTime);
            if (response.hangUp) {
                HangUp();
                return;  // the rest of what came in went down with the line
            }
        }
    }

    void LogReply(const Response& response) {
        if (!options_.log || response.pieces.empty()) return;
        Bytes sent;
        int spanMs = 0;
        for (const Piece& piece : response.pieces) {
            sent.insert(sent.end(), piece.bytes.begin(), piece.bytes.end());
            spanMs += piece.delayMs;
        }
        if (response.behaviour == Behaviour::kFlood) {
            Log("tx  ", {}, "(" + std::to_string(sent.size()) + " flood bytes)");
            return;
        }
        const int firstDelayMs = response.pieces.front().delayMs;
        std::string note;
        if (response.behaviour != Behaviour::kHealthy) {
            note = std::string("(") + BehaviourName(response.behaviour) + ")";
        }
        if (firstDelayMs > 0) note += " after " + std::to_string(firstDelayMs) + " ms";
        if (spanMs > firstDelayMs) note += " in pieces over " + std::to_string(spanMs) + " ms";
        Log("tx  ", sent, note);
    }

    const Options& options_;
    PtyPort& port_;
    ModuleLine line_;
    FrameParser parser_;
    ReplyScheduler scheduler_;
    int problems_ = 0;
    size_t droppedForClosedLine_ = 0;
    int64_t reopenDueUs_ = 0;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        ParseOptions(argc, argv, options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "torviq-sim: %s\n%s", error.what(), kUsageLine);
        return 2;
    }
    if (options.comNumber > 0) {
        options.linkPath = WineComLink(options);
        if (options.linkPath.empty()) return 1;
    }

    LeaveProcessGroupLeadership();
    InstallHandler(OnStop);
    try {
        PtyPort port(options.linkPath);
        std::printf("torviq-sim: serving %s (%s)\n", port.LinkPath().c_str(),
                    port.SlavePath().c_str());
        std::fflush(stdout);
        return Simulator(options, port).Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torviq-sim: %s\n", error.what());
        return 1;
    }
}
