// One opened COM port and the module calls torviq makes on it, through the
// library's public API. A call that does not end with RESULT_OK throws a
// ToolError whose message names the module, the port and the time-out.
#ifndef TORVIQ_CLI_MODULE_PORT_H
#define TORVIQ_CLI_MODULE_PORT_H

#include <string>
#include <vector>

#include "line_states.h"
#include "options.h"
#include "torviq_dll.h"

namespace cli {

// "module 0x05 on COM3"
std::string ModuleName(int address, int port);

class ModulePort {
public:
    // Opens target.port at target.baud with target.timeoutMs; throws
    // ToolError (kPortNotOpened) when the port does not open.
    explicit ModulePort(const Target& target);
    ~ModulePort();
    ModulePort(const ModulePort&) = delete;
    ModulePort& operator=(const ModulePort&) = delete;

    // The bare result of reading module `address`'s record, for the scan.
    int TryGetInfo(int address, DeviceInfo& info);

    DeviceInfo GetInfo();
    void SetInfo(const DeviceInfo& info);
    std::vector<int> ReadAD(int firstChannel, int lastChannel);
    void WriteDA(int channel, int value);
    int GetDA(int channel);
    void SetDO(const Lines& lines);
    Lines GetDO();
    Lines GetDI();

    // Throws the ToolError that `result` of a call to `address` stands for.
    void Check(int result, int address) const;

private:
    Target target_;
    TORVIQ_HANDLE device_ = nullptr;
};

}  // namespace cli

#endif  // TORVIQ_CLI_MODULE_PORT_H
