/*
 * Asks the DLL for the system's COM ports and prints them as JSON, as one COM line each, or as a
 * sentence when there are none.
 */
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "torviq_dll.h"

namespace cli {

ExitStatus RunPorts(const Invocation& invocation) {
    std::vector<unsigned char> ports(TORVIQ_MAX_COM_PORTS);
    int count = 0;
    TORVIQ_GetCOMList(&count, ports.data());
    // Only the first count bytes are port numbers; the copy to int makes them print as numbers.
    std::vector<int> numbers(ports.begin(), ports.begin() + count);
    if (invocation.json) {
        PrintJson(Json{{"ports", numbers}});
    } else if (numbers.empty()) {
        Print("no COM ports are listed\n");
    } else {
        std::vector<std::string> rows;
        rows.reserve(numbers.size());
        for (int number : numbers) rows.push_back("COM" + std::to_string(number));
        PrintRows(rows);
    }
    return kSuccess;
}

}  // namespace cli
