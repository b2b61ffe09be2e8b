// One opened COM port and the module calls torviq makes on it, through the
// library's public API. A call that does not end with RESULT_OK throws a
// CToolError whose message names the module, the port and the time-out.
#pragma once

#include <string>
#include <vector>

#include "line_states.h"
#include "options.h"
#include "torviq_dll.h"

namespace cli {

// "module 0x05 on COM3"
std::string ModuleName(int address, int port);
// "COM3", or the line address given to -p.
std::string PortName(const Target& target);

class CModulePort {
public:
    // Opens target.port at target.baud with target.timeoutMs; throws
    // CToolError (kPortNotOpened) when the port does not open.
    explicit CModulePort(const Target& target);
    ~CModulePort();
    CModulePort(const CModulePort&) = delete;
    CModulePort& operator=(const CModulePort&) = delete;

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

    // Throws the CToolError that `result` of a call to `address` stands for,
    // or CInterrupted when Ctrl-C was pressed during the call.
    void Check(int result, int address) const;

private:
    Target target;
    TORVIQ_HANDLE device = nullptr;
};

}  // namespace cli
