// torviq scan: every address of a range asked for its information record.
#include <chrono>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "module_port.h"
#include "numbers.h"
#include "output.h"
#include "terminal.h"

namespace cli {
namespace {

constexpr std::chrono::milliseconds kProgressEvery{200};

// One address that replied. Silent addresses are not kept, and info is used only when valid is
// true.
struct Answer {
    int address;
    bool valid;  // a valid record; otherwise a reply that failed its checks
    DeviceInfo info;
};

// The bar is filled by integer division, rounding down: 10 of 127 gives 300 / 127 = 2 marks and 28
// dots. total must not be zero, and done must not exceed it, or the count of dots would turn
// negative.
std::string ProgressText(int done, int total, int address) {
    constexpr int kWidth = 30;
    const int filled = done * kWidth / total;
    char text[96];
    std::snprintf(text, sizeof text, "[%s%s] %d/%d  %s", std::string(filled, '#').c_str(),
                  std::string(kWidth - filled, '.').c_str(), done, total, Hex(address, 2).c_str());
    return text;
}

std::string AnswerLine(const Answer& answer) {
    return Hex(answer.address, 2) + "  " +
           (answer.valid ? InfoLine(answer.info)
                         : std::string("answers with a bad frame (the reply failed its checks)"));
}

}  // namespace

// Asks the addresses in turn, prints answers as they come in text mode, and gathers them for the
// summary or the JSON object at the end.
ExitStatus RunScan(const Invocation& invocation) {
    const Target& target = invocation.target;
    // Both ends are included: 1 to 0x1F makes 31 addresses.
    const int total = invocation.scanTo - invocation.scanFrom + 1;
    const bool text = !invocation.json;
    CCtrlCHandler ctrlC;
    CModulePort port(target);
    CStatusLine progress;
    // The progress line is kept out of JSON and of output sent to a pipe or file.
    const bool showProgress = text && OutputIsTerminal();
    if (text) {
        Print("scanning " + PortName(target) + ", addresses " + Hex(invocation.scanFrom, 2) + "-" +
              Hex(invocation.scanTo, 2) + ", " + std::to_string(target.timeoutMs) + " ms each\n");
    }

    const auto start = std::chrono::steady_clock::now();
    // A console is slow to write to (Wine's above all): the progress line
    // is redrawn a few times a second, not once per address.
    auto progressShown = start - kProgressEvery;
    std::vector<Answer> answers;
    int asked = 0;
    for (int address = invocation.scanFrom; address <= invocation.scanTo; ++address) {
        // The stop request is looked at between addresses, and what was found so far is still
        // reported below.
        if (StopRequested()) break;
        // progressShown starts one interval in the past, so the first address shows progress at
        // once.
        if (showProgress && std::chrono::steady_clock::now() - progressShown >= kProgressEvery) {
            progress.Show(ProgressText(asked, total, address));
            progressShown = std::chrono::steady_clock::now();
        }
        // Cleared for each address, so nothing is carried over from the one before.
        DeviceInfo info{};
        int result = port.TryGetInfo(address, info);
        // An address counts only when it answers a second time: a reply
        // that a late module sent into this address's wait does not repeat.
        if (result != RESULT_NO_REPLY) result = port.TryGetInfo(address, info);
        // Counted after the address has been tried, so an interrupted scan reports how many it
        // really got through.
        ++asked;
        if (result == RESULT_NO_REPLY) continue;
        answers.push_back(Answer{address, result == RESULT_OK, info});
        if (text) {
            // The progress line is removed first, or the answer would be printed onto it. Setting
            // progressShown back afterwards makes the line return with the next address.
            progress.Clear();
            PrintScanned(AnswerLine(answers.back()) + "\n");
            progressShown = start - kProgressEvery;
        }
    }
    progress.Clear();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read once and used for both the report and the exit status, so the two agree. A Ctrl-C
    // during the last address also counts as an interruption.
    const bool interrupted = StopRequested();

    int modules = 0;
    for (const auto& answer : answers) modules += answer.valid ? 1 : 0;
    const int badReplies = static_cast<int>(answers.size()) - modules;
    if (invocation.json) {
        Json found = Json::array();
        Json bad = Json::array();
        for (const auto& answer : answers) {
            if (answer.valid) {
                found.push_back(Json{{"address", answer.address}, {"info", InfoJson(answer.info)}});
            } else {
                bad.push_back(answer.address);
            }
        }
        // The seconds are cut, not rounded, to whole milliseconds: 12.3456 becomes 12345 and then
        // 12.345.
        PrintScannedJson(Json{{"port", target.port},
                              {"from", invocation.scanFrom},
                              {"to", invocation.scanTo},
                              {"timeout_ms", target.timeoutMs},
                              {"modules", found},
                              {"bad_replies", bad},
                              {"asked", asked},
                              {"answered", answers.size()},
                              {"seconds", static_cast<int>(seconds * 1000) / 1000.0},
                              {"interrupted", interrupted}});
    } else {
        // Bad replies count as answers: two valid records and one bad reply out of 127 read "3 of
        // 127 addresses answered (2 modules, 1 bad reply)".
        char summary[160];
        std::snprintf(summary, sizeof summary,
                      "%s%d of %d addresses answered (%d module%s, %d bad repl%s) in %.1f s\n",
                      interrupted ? "interrupted by Ctrl-C: " : "",
                      static_cast<int>(answers.size()), asked, modules, modules == 1 ? "" : "s",
                      badReplies, badReplies == 1 ? "y" : "ies", seconds);
        PrintScanned(summary);
    }
    return interrupted ? kInterrupted : kSuccess;
}

}  // namespace cli
