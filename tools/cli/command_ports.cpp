#include "commands.h"

#include <cstdio>
#include <vector>

#include "output.h"
#include "tool_error.h"
#include "torviq_dll.h"

namespace cli {

ExitStatus RunPorts(const Invocation& invocation) {
    std::vector<unsigned char> ports(TORVIQ_MAX_COM_PORTS);
    int count = 0;
    TORVIQ_GetCOMList(&count, ports.data());
    std::vector<int> numbers(ports.begin(), ports.begin() + count);
    if (invocation.json) {
        PrintJson(Json{{"ports", numbers}});
    } else if (numbers.empty()) {
        std::printf("no COM ports are listed\n");
    } else {
        for (int number : numbers) std::printf("COM%d\n", number);
    }
    return kSuccess;
}

ExitStatus RunCommand(const Invocation& invocation) {
    const std::string& name = invocation.command;
    if (name == "ports") return RunPorts(invocation);
    if (name == "scan") return RunScan(invocation);
    if (name == "info") return RunInfo(invocation);
    if (name == "set-info") return RunSetInfo(invocation);
    if (name == "ai") return RunAnalogIn(invocation);
    if (name == "ao") return RunAnalogOut(invocation);
    if (name == "do") return RunDigitalOut(invocation);
    if (name == "di") return RunDigitalIn(invocation);
    throw UsageError("", "unknown command '" + name + "'");
}

}  // namespace cli
