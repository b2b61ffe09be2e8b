/*
 * Asks the library for the COM ports it knows, looks up where each one is mapped, and prints the
 * list as JSON or as one row per port. No port is opened.
 */
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "ports/port_target.h"
#include "torviq_dll.h"

namespace cli {

// Each port with where TORVIQ_COM<n> maps it, when a variable does: a
// network line or a device path.
ExitStatus RunPorts(const Invocation& invocation) {
    std::vector<unsigned char> ports(TORVIQ_MAX_COM_PORTS);
    int count = 0;
    TORVIQ_GetCOMList(&count, ports.data());
    // Only the first `count` entries were filled in; the rest of the buffer is dropped.
    std::vector<int> numbers(ports.begin(), ports.begin() + count);
    std::map<std::string, std::string> leadsTo;
    for (int number : numbers) {
        const PortTarget target = FindPortTarget(number);
        // Keyed by text because JSON object keys are strings. Ports without a mapping get no
        // entry.
        if (target.isConfigured) leadsTo[std::to_string(number)] = target.address;
    }
    if (invocation.json) {
        PrintJson(Json{{"ports", numbers}, {"leads_to", leadsTo}});
    } else if (numbers.empty()) {
        Print("no COM ports are listed\n");
    } else {
        std::vector<std::string> rows;
        rows.reserve(numbers.size());
        for (int number : numbers) {
            const auto mapped = leadsTo.find(std::to_string(number));
            rows.push_back("COM" + std::to_string(number) +
                           (mapped == leadsTo.end() ? "" : " " + mapped->second));
        }
        PrintRows(rows);
    }
    return kSuccess;
}

}  // namespace cli
