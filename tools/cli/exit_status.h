// The exit statuses of torviq, one per kind of outcome, so that scripts can
// tell a missing module from a wrong argument without reading the text.
#pragma once

namespace cli {

enum ExitStatus : int {
    kSuccess = 0,
    kFailure = 1,          // anything else: a file that cannot be written, ...
    kUsage = 2,            // bad arguments; nothing was sent
    kPortNotOpened = 3,    // the COM port could not be opened
    kNoReply = 4,          // a module sent nothing within the time-out
    kBadReply = 5,         // a module's reply failed its checks
    kNotConfirmed = 6,     // set-info was not confirmed; nothing was changed
    kReadBackDiffers = 7,  // an output read back other than it was written
    kOutputFailed = 8,     // standard output could not be written
    kInterrupted = 130,    // stopped by Ctrl-C
};

struct ExitStatusMeaning {
    ExitStatus status;
    const char* meaning;
};

// Each status in a word or two, in the order the help lists them.
constexpr ExitStatusMeaning kExitStatusMeanings[] = {
    {kSuccess, "success"},
    {kUsage, "bad arguments"},
    {kPortNotOpened, "port not opened"},
    {kNoReply, "no reply"},
    {kBadReply, "bad reply"},
    {kNotConfirmed, "set-info not confirmed"},
    {kReadBackDiffers, "read back differs"},
    {kOutputFailed, "output not written"},
    {kInterrupted, "Ctrl-C"},
    {kFailure, "other failure"},
};

}  // namespace cli
