// torviq-pty-probe PREFIX COM_NUMBER STATUS_FILE
//
// Publishes a pseudo-terminal as COM port COM_NUMBER of the Wine prefix
// PREFIX and reports, for a Windows test reading STATUS_FILE, what the far
// end has done to the line. Until SIGTERM it rewrites STATUS_FILE every few
// milliseconds with one line of fields:
//   sequence=N      count of reports so far, so that a reader can wait for
//                   a report made after its own last action
//   master_baud=B   output speed read from the pty master (0: not a rate
//                   that a B* code names)
//   slave_baud=B    output speed read from the slave, the line that Wine
//                   configured
//   openers=K       descriptors of the slave held by other processes
//   received=R      bytes read from the line so far (read and discarded)
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "line_speed.h"
#include "open_descriptors.h"
#include "pty_port.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

void HandleStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;  // no SA_RESTART: a stop ends the wait at once
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // End with the launcher, should it be killed without stopping us.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Writes the report to a temporary file and renames it over the status
// file, so that a reader sees either the old report or the new one.
bool WriteStatus(const std::string& path, const std::string& line) {
    const std::string temporary = path + ".new";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) return false;
    const bool written = std::fputs(line.c_str(), file) >= 0;
    if (std::fclose(file) != 0 || !written) return false;
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: torviq-pty-probe PREFIX COM_NUMBER STATUS_FILE\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const int comNumber = std::atoi(argv[2]);
    const std::string statusPath = argv[3];
    HandleStopSignals();
    try {
        torviq_sim::CPtyPort port(torviq_sim::CPtyPort::WineComLinkPath(prefix, comNumber));
        // Our own descriptor of the slave reads the settings the far end made.
        const int slaveFd = open(port.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slaveFd < 0) {
            std::perror("torviq-pty-probe: opening the slave");
            return 1;
        }
        uint64_t sequence = 0;
        uint64_t received = 0;
        uint8_t buffer[4096];
        while (!stopRequested) {
            received += port.Read(buffer, sizeof buffer, std::chrono::milliseconds(5));
            const std::string line =
                "sequence=" + std::to_string(++sequence) +
                " master_baud=" + std::to_string(port.BaudRate()) +
                " slave_baud=" + std::to_string(LineSpeedOf(slaveFd)) +
                " openers=" + std::to_string(CountDescriptorsOfOthers(port.SlavePath())) +
                " received=" + std::to_string(received) + "\n";
            if (!WriteStatus(statusPath, line)) {
                std::perror("torviq-pty-probe: writing the status file");
                close(slaveFd);
                return 1;
            }
        }
        close(slaveFd);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "torviq-pty-probe: %s\n", error.what());
        return 1;
    }
    return 0;
}
