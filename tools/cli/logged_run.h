// The CSV log that `ai --csv` writes, read back: a header "time,ch0,ch1,..."
// and one row per reading, its ISO 8601 UTC time and its values.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct LoggedRun {
    std::vector<int> channels;             // from the header, in its order
    std::vector<std::string> times;        // as written, one per reading
    std::vector<double> seconds;           // since the first reading
    std::vector<std::vector<int>> values;  // one row per reading, one per channel
};

// The log in `text`; throws CToolError naming `name` and the line that is
// not the log's.
LoggedRun ParseLoggedRun(const std::string& text, const std::string& name);

// The log in the file `path`; throws CToolError when it cannot be read or
// is not such a log.
LoggedRun ReadLoggedRun(const std::string& path);

}  // namespace cli
