// torviq plot: a picture of a run that `ai --csv` logged, written as SVG.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "file_names.h"
#include "logged_run.h"
#include "module_port.h"
#include "output.h"
#include "svg_plot.h"
#include "tool_error.h"

namespace cli {
namespace {

// Names the channels as briefly as it can: 0 1 2 3 becomes "analog inputs 0-3", while 0 2 5 is
// listed in full. The run must have at least one channel, since front and back are undefined on an
// empty vector.
std::string ChannelsText(const LoggedRun& run) {
    const int first = run.channels.front();
    const int last = run.channels.back();
    bool consecutive = true;
    for (std::size_t i = 0; i < run.channels.size(); ++i) {
        // Once false it stays false: for 0 2 3 the second entry should be 0 + 1, so the run counts
        // as broken from there on.
        consecutive = consecutive && run.channels[i] == first + static_cast<int>(i);
    }
    if (run.channels.size() == 1) return "analog input " + std::to_string(first);
    if (consecutive) return "analog inputs " + std::to_string(first) + "-" + std::to_string(last);
    std::string text = "analog inputs";
    for (int channel : run.channels) text += " " + std::to_string(channel);
    return text;
}

// "module 0x09 on COM3: analog inputs 0-7 from 2026-12-24T20:22:46.624Z"; the
// log itself names neither module nor port, so they come from -a and -p.
std::string TitleOf(const Invocation& invocation, const LoggedRun& run) {
    // Stays empty when neither -a nor -p was given, and the title then starts with the channels.
    std::string where;
    if (invocation.logAddress && invocation.logPort) {
        where = ModuleName(*invocation.logAddress, *invocation.logPort) + ": ";
    } else if (invocation.logAddress) {
        char text[32];
        std::snprintf(text, sizeof text, "module 0x%02X: ", *invocation.logAddress);
        where = text;
    } else if (invocation.logPort) {
        where = "COM" + std::to_string(*invocation.logPort) + ": ";
    }
    return where + ChannelsText(run) + " from " + run.times.front();
}

}  // namespace

// The log is read and the whole picture built in memory before the output is opened, so a log that
// makes ReadLoggedRun throw does not cost an existing picture its contents.
ExitStatus RunPlot(const Invocation& invocation) {
    const LoggedRun run = ReadLoggedRun(invocation.logPath);
    const std::string svg = RunPicture(run, TitleOf(invocation, run), invocation.plot.range);
    // Binary mode keeps Windows from turning each newline into two characters.
    std::FILE* file = OpenFile(invocation.picturePath, "wb");
    if (!file) {
        throw CToolError(kFailure, invocation.picturePath +
                                       ": cannot write the picture: " + std::strerror(errno));
    }
    const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    // Saved at once because fclose may overwrite errno.
    const int savedErrno = errno;
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result matters too: buffered data may reach the disk only then, and a full disk shows up
    // here.
    if (std::fclose(file) != 0 || !written) {
        throw CToolError(kFailure, invocation.picturePath + ": writing the picture failed: " +
                                       std::strerror(written ? errno : savedErrno));
    }
    // The last reading's time serves as the length of the run, so the run must hold at least one
    // reading.
    const double seconds = run.seconds.back();
    if (invocation.json) {
        Json result{{"log", invocation.logPath},
                    {"picture", invocation.picturePath},
                    {"channels", run.channels},
                    {"readings", run.values.size()},
                    {"seconds", seconds}};
        PrintJson(result);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%zu reading%s over %.3f s", run.values.size(),
                      run.values.size() == 1 ? "" : "s", seconds);
        PrintRows({invocation.picturePath + ": " + ChannelsText(run) + ", " + text});
    }
    return kSuccess;
}

}  // namespace cli
