/*
 * Polls the probe's one-line status file through Wine's drive Z: and parses it into a LineReport.
 * Fresh and WaitFor both rest on Latest, which rereads the file on each call.
 */
#include "line_report.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr DWORD kWaitLimitMs = 10000;
constexpr DWORD kPollMs = 10;

}  // namespace

LineReportReader::LineReportReader(const std::string& unixPath) : windowsPath_("Z:") {
    for (char c : unixPath) windowsPath_ += c == '/' ? '\\' : c;
}

LineReport LineReportReader::Latest() const {
    LineReport report;
    std::ifstream file(windowsPath_);
    std::string line;
    if (!std::getline(file, line)) return report;
    const int fields = std::sscanf(
        line.c_str(), "sequence=%lld master_baud=%ld slave_baud=%ld openers=%d received=%lld",
        &report.sequence, &report.masterBaud, &report.slaveBaud, &report.openers, &report.received);
    // A partly matched line leaves some fields filled in, so callers must check valid first.
    report.valid = fields == 5;
    return report;
}

LineReport LineReportReader::Fresh() const {
    // The probe may be in the middle of a report that began before this
    // call; the one after it began afterwards.
    const long long seen = Latest().sequence;
    // If 7 was seen, report 8 may already have been under way, so 9 is the first sure to be new.
    return WaitFor([seen](const LineReport& report) { return report.sequence >= seen + 2; });
}

LineReport LineReportReader::WaitFor(
    const std::function<bool(const LineReport&)>& condition) const {
    const DWORD start = GetTickCount();
    LineReport report = Latest();
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to zero.
    while (!(report.valid && condition(report)) && GetTickCount() - start < kWaitLimitMs) {
        Sleep(kPollMs);
        report = Latest();
    }
    return report;
}
