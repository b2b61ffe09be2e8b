// torviq-sim: a line of simulated data-acquisition modules on a
// pseudo-terminal, published as a Wine COM port or at a path of one's
// choosing, or on a TCP port (options.h; see --help and README.md). The program: signals,
// the loop that serves the line, and main.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "frame_parser.h"
#include "module_line.h"
#include "net_port.h"
#include "options.h"
#include "pty_port.h"
#include "reply_scheduler.h"

using namespace torviq_sim;

namespace {

volatile sig_atomic_t stopSignal = 0;
// The log's times count from here.
const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::now();

int64_t SinceStartUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 kStart)
        .count();
}

// One line of the log: the time, what happened, its bytes and a note.
void LogLine(const char* direction, const std::string& hex, const std::string& note) {
    std::printf("%9.3f %s %s%s%s\n", static_cast<double>(SinceStartUs()) / 1e6, direction,
                hex.c_str(), note.empty() ? "" : "  ", note.c_str());
    std::fflush(stdout);
}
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

class CSimulator {
public:
    CSimulator(const Options& options, CLinePort& port)
        : options(options), port(port), line(options.timing) {}

    // Serves the line until a stop signal; returns the exit status.
    int Run() {
        uint8_t buffer[512];
        int64_t lastReceiveUs = Now();
        while (stopSignal == 0) {
            if (!port.IsOpen() && Now() >= reopenDueUs) BringLineBack();
            FollowFarEnd();
            SendDue();
            const int64_t now = Now();
            int64_t waitUs = 100000;
            if (!port.IsOpen()) waitUs = std::min(waitUs, reopenDueUs - now);
            if (!scheduler.Empty()) waitUs = std::min(waitUs, scheduler.NextDueUs() - now);
            if (parser.Pending() > 0) {
                waitUs = std::min(waitUs, lastReceiveUs + FrameGapUs() - now);
            }
            const size_t count = port.Read(buffer, sizeof buffer,
                                           std::chrono::microseconds(std::max<int64_t>(0, waitUs)));
            if (count > 0) {
                lastReceiveUs = Now();
                // A program that opened the line before sending these bytes
                // finds it quiet: what the last one left is dropped first.
                FollowFarEnd();
                if (options.echo) Echo(buffer, count);
                Handle(parser.Feed(buffer, count));
            } else if (parser.Pending() > 0 && Now() - lastReceiveUs >= FrameGapUs()) {
                Handle(parser.Flush());
            }
        }
        if (options.strict && problems > 0) {
            std::fprintf(stderr, "torviq-sim: %d problem(s) on the line\n", problems);
            return 1;
        }
        return 0;
    }

private:
    int64_t Now() const { return SinceStartUs(); }

    int64_t FrameGapUs() const { return int64_t{1000} * options.frameGapMs; }

    void Log(const char* direction, const Bytes& bytes, const std::string& note) {
        if (!options.log) return;
        LogLine(direction, ToHex(bytes), note);
    }

    void Problem(const std::string& what) {
        ++problems;
        if (options.strict) std::fprintf(stderr, "torviq-sim: %s\n", what.c_str());
    }

    void SendDue() {
        const Bytes due = scheduler.TakeDue(Now());
        if (due.empty()) return;
        if (!port.FarEndOpen()) {
            droppedForClosedLine += due.size();  // nobody would read them
            return;
        }
        if (!port.Write(due.data(), due.size())) {
            std::fputs("torviq-sim: the far end does not read; reply bytes were lost\n", stderr);
        }
    }

    // A two-wire adapter hears what it sends: each byte goes back the moment
    // it arrives, ahead of any reply to the request it belongs to.
    void Echo(const uint8_t* bytes, size_t count) {
        Log("echo", Bytes(bytes, bytes + count), "");
        if (!port.Write(bytes, count)) {
            std::fputs("torviq-sim: the far end does not read; echoed bytes were lost\n", stderr);
        }
    }

    // A program that opens the line starts on a quiet line, as on a real
    // port: what was still to be sent to the program that closed it (a late
    // reply, a flood), what it left unread and a request it left unfinished
    // are dropped, and the log says how many bytes that was.
    void FollowFarEnd() {
        const std::string servedAs = port.ReopenedAs();
        const CLinePort::FarEnd farEnd = port.TakeFarEndEvents();
        if (farEnd.closed) {
            droppedForClosedLine += scheduler.PendingBytes() + port.DropUnread();
            scheduler = CReplyScheduler();
            parser = CFrameParser();
            Log("clos", {}, "(line closed by the program)");
        }
        if (port.ReopenedAs() != servedAs) {
            Log("new ", {},
                "(the program left the line in exclusive use; line back as " + port.ReopenedAs() +
                    ")");
        }
        if (farEnd.opened) {
            droppedForClosedLine += scheduler.PendingBytes() + port.DropUnread();
            scheduler = CReplyScheduler();
            Log("open", {},
                "(line opened; " + std::to_string(droppedForClosedLine) +
                    " bytes left from before dropped)");
            droppedForClosedLine = 0;
        }
    }

    // Module 0xF8: what it sent is out; the line goes down until
    // reopenDueUs. Replies still due are lost with the line.
    void HangUp() {
        SendDue();
        port.HangUp();
        scheduler = CReplyScheduler();
        parser = CFrameParser();
        reopenDueUs = Now() + static_cast<int64_t>(options.timing.hangUpMs) * 1000;
        Log("down", {}, "(line hung up for " + std::to_string(options.timing.hangUpMs) + " ms)");
    }

    void BringLineBack() {
        port.Reopen();
        Log("up  ", {}, "(line back as " + port.ReopenedAs() + ")");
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
            const Response response = line.Handle(item.bytes);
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
            const long baudRate = options.pace ? port.BaudRate() : 0;
            const int64_t requestWireUs = WireTimeUs(item.bytes.size(), baudRate);
            scheduler.Schedule(response.pieces, Now() + requestWireUs, baudRate);
            if (response.hangUp) {
                HangUp();
                return;  // the rest of what came in went down with the line
            }
        }
    }

    void LogReply(const Response& response) {
        if (!options.log || response.pieces.empty()) return;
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

    const Options& options;
    CLinePort& port;
    CModuleLine line;
    CFrameParser parser;
    CReplyScheduler scheduler;
    int problems = 0;
    size_t droppedForClosedLine = 0;
    int64_t reopenDueUs = 0;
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
        options.linkPath = CPtyPort::FindWineComLink(options.winePrefix, options.comNumber);
        if (options.linkPath.empty()) return 1;
    }

    const bool onNetwork = options.serving != Serving::kPty;
    if (!onNetwork) LeaveProcessGroupLeadership();  // for the pty's terminal
    InstallHandler(OnStop);
    // Paced bytes are due tens of microseconds apart: the kernel's default
    // slack of 50 us on every timed wait would show in each reply.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
        std::unique_ptr<CLinePort> port;
        if (onNetwork) {
            const bool log = options.log;
            // The connections and the Telnet negotiation, when logging.
            auto logNetwork = [log](const std::string& text) {
                if (log) LogLine("net ", "", text);
            };
            port = std::make_unique<CNetPort>(options.netHost, options.netPort,
                                              options.serving == Serving::kRfc2217, logNetwork);
        } else {
            port = std::make_unique<CPtyPort>(options.linkPath);
        }
        std::printf("torviq-sim: serving %s\n", port->Description().c_str());
        std::fflush(stdout);
        return CSimulator(options, *port).Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torviq-sim: %s\n", error.what());
        return 1;
    }
}
