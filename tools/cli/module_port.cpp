#include "module_port.h"

#include "numbers.h"
#include "tool_error.h"

namespace cli {
namespace {

Lines LinesOf(const LineStates states) {
    Lines lines{};
    for (int i = 0; i < 16; ++i) lines[i] = states[i] ? 1 : 0;
    return lines;
}

}  // namespace

std::string ModuleName(int address, int port) {
    return "module " + Hex(address, 2) + " on COM" + std::to_string(port);
}

ModulePort::ModulePort(const Target& target) : target_(target) {
    const std::string portName = "COM" + std::to_string(target.port);
    device_ = TORVIQ_CreateDevice(target.port);
    if (device_ == nullptr) throw ToolError(kFailure, portName + ": no memory for a device");
    if (TORVIQ_InitDevice(device_, target.baud, 0, target.timeoutMs) != 1) {
        TORVIQ_ReleaseDevice(device_);
        device_ = nullptr;
        throw ToolError(kPortNotOpened, portName + ": the port could not be opened");
    }
}

ModulePort::~ModulePort() {
    TORVIQ_ReleaseDevice(device_);
}

void ModulePort::Check(int result, int address) const {
    if (result == RESULT_OK) return;
    const std::string module = ModuleName(address, target_.port);
    if (result == RESULT_NO_REPLY) {
        throw ToolError(kNoReply,
                        module + ": no reply within " + std::to_string(target_.timeoutMs) + " ms");
    }
    throw ToolError(kBadReply, module + ": the reply failed its checks");
}

int ModulePort::TryGetInfo(int address, DeviceInfo& info) {
    return TORVIQ_GetDeviceInfo(device_, address, &info);
}

DeviceInfo ModulePort::GetInfo() {
    DeviceInfo info{};
    Check(TORVIQ_GetDeviceInfo(device_, target_.address, &info), target_.address);
    return info;
}

void ModulePort::SetInfo(const DeviceInfo& info) {
    Check(TORVIQ_SetDeviceInfo(device_, target_.address, &info), target_.address);
}

std::vector<int> ModulePort::ReadAD(int firstChannel, int lastChannel) {
    std::vector<int> values(static_cast<std::size_t>(lastChannel - firstChannel + 1));
    Check(
        TORVIQ_ReadDeviceAD(device_, target_.address, values.data(), 0, firstChannel, lastChannel),
        target_.address);
    return values;
}

void ModulePort::WriteDA(int channel, int value) {
    Check(TORVIQ_WriteDeviceDA(device_, target_.address, value, channel), target_.address);
}

int ModulePort::GetDA(int channel) {
    int value = 0;
    Check(TORVIQ_GetDeviceDAVal(device_, target_.address, &value, channel), target_.address);
    return value;
}

void ModulePort::SetDO(const Lines& lines) {
    LineStates states;
    for (int i = 0; i < 16; ++i) states[i] = static_cast<unsigned char>(lines[i] ? 1 : 0);
    Check(TORVIQ_SetDeviceDO(device_, target_.address, states), target_.address);
}

Lines ModulePort::GetDO() {
    LineStates states = {0};
    Check(TORVIQ_GetDeviceDO(device_, target_.address, states), target_.address);
    return LinesOf(states);
}

Lines ModulePort::GetDI() {
    LineStates states = {0};
    Check(TORVIQ_GetDeviceDI(device_, target_.address, states), target_.address);
    return LinesOf(states);
}

}  // namespace cli
