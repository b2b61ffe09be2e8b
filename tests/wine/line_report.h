// What torviq-pty-probe, the Linux owner of a pseudo-terminal published as
// a COM port, reports about the line: read from its status file.
#ifndef TORVIQ_WINE_TESTS_LINE_REPORT_H
#define TORVIQ_WINE_TESTS_LINE_REPORT_H

#include <functional>
#include <string>

struct LineReport {
    bool valid = false;
    long long sequence = 0;
    long masterBaud = 0;     // speed read from the pty master
    long slaveBaud = 0;      // speed of the line as the DLL's side set it
    int openers = 0;         // descriptors of the line held by other processes
    long long received = 0;  // bytes that reached the probe
};

class LineReportReader {
public:
    // `unixPath` is the status file's path on Linux; it is read through
    // Wine's drive Z:, which maps the Linux root.
    explicit LineReportReader(const std::string& unixPath);

    // The latest report; invalid when the file cannot be read.
    LineReport Latest() const;
    // The first report made entirely after this call.
    LineReport Fresh() const;
    // Waits, for at most 10 s, for a report that satisfies `condition` and
    // returns it, or the last report read when none did.
    LineReport WaitFor(const std::function<bool(const LineReport&)>& condition) const;

private:
    std::string windowsPath_;
};

#endif  // TORVIQ_WINE_TESTS_LINE_REPORT_H
