/*
 * Owns one library device from the constructor to the destructor and makes the module calls on it.
 * Apart from TryGetInfo, each call method passes its result straight to Check, which returns only
 * on success, so values are handed back only from calls that succeeded. The helpers at the top
 * build the module and port names that the messages use.
 */
#include "module_port.h"

#include "numbers.h"
#include "open_failure.h"
#include "ports/port_target.h"
#include "process.h"
#include "terminal.h"
#include "tool_error.h"

namespace cli {
namespace {

Lines LinesOf(const LineStates states) {
    Lines lines{};
    // Any nonzero state counts as 1, so Lines holds only 0 and 1.
    for (int i = 0; i < 16; ++i) lines[i] = states[i] ? 1 : 0;
    return lines;
}

}  // namespace

std::string ModuleName(int address, int port) {
    const PortTarget target = FindPortTarget(port);
    // A network line is named by its address: its COM number is a stand-in.
    if (target.kind == LineKind::kNetwork)
        return "module " + Hex(address, 2) + " on " + target.address;
    return "module " + Hex(address, 2) + " on COM" + std::to_string(port);
}

std::string PortName(const Target& target) {
    return target.line.empty() ? "COM" + std::to_string(target.port) : target.line;
}

CModulePort::CModulePort(const Target& target) : target(target) {
    const std::string portName = PortName(target);
    device = TORVIQ_CreateDevice(target.port);
    if (device == nullptr) throw CToolError(kFailure, portName + ": no memory for a device");
    if (TORVIQ_InitDevice(device, target.baud, 0, target.timeoutMs) != 1) {
        // The error code is taken before the release, which could change it. The release has to
        // happen here because the destructor does not run for an object whose constructor throws.
        const int code = LastErrorCode();
        TORVIQ_ReleaseDevice(device);
        device = nullptr;
        throw CToolError(kPortNotOpened, OpenFailureMessage(target, code));
    }
}

CModulePort::~CModulePort() {
    TORVIQ_ReleaseDevice(device);
}

void CModulePort::Check(int result, int address) const {
    // Why the call failed, before anything else can change it.
    const int code = LastErrorCode();
    // Ctrl-C during the call: no further call starts and nothing is shown.
    if (StopRequested()) throw CInterrupted();
    if (result == RESULT_OK) return;
    const std::string module = ModuleName(address, target.port);
    // The result decides the exit status, while the error code only refines the message: a line
    // that is gone can end as either status, depending on the result.
    const ExitStatus status = result == RESULT_NO_REPLY ? kNoReply : kBadReply;
    switch (code) {
        case TORVIQ_ERROR_LINE_GONE:
            throw CToolError(status, LineGoneMessage(target));
        case TORVIQ_ERROR_REPLY_CUT_SHORT:
        case TORVIQ_ERROR_REPLY_CHECKSUM:
        case TORVIQ_ERROR_REPLY_MALFORMED:
        case TORVIQ_ERROR_REQUEST_HELD_UP:
            throw CToolError(status, module + ": " + TORVIQ_ErrorText(code));
        // Other codes add nothing to the message; the result alone words it below.
        default:
            break;
    }
    if (result == RESULT_NO_REPLY) {
        throw CToolError(kNoReply,
                         module + ": no reply within " + std::to_string(target.timeoutMs) + " ms");
    }
    throw CToolError(kBadReply, module + ": the reply failed its checks");
}

// Skips Check, so a module that does not answer comes back as a result rather than an exception,
// and a Ctrl-C during the call is not reported here either.
int CModulePort::TryGetInfo(int address, DeviceInfo& info) {
    return TORVIQ_GetDeviceInfo(device, address, &info);
}

DeviceInfo CModulePort::GetInfo() {
    DeviceInfo info{};
    Check(TORVIQ_GetDeviceInfo(device, target.address, &info), target.address);
    return info;
}

void CModulePort::SetInfo(const DeviceInfo& info) {
    Check(TORVIQ_SetDeviceInfo(device, target.address, &info), target.address);
}

std::vector<int> CModulePort::ReadAD(int firstChannel, int lastChannel) {
    // Both ends are included: channels 2 to 5 give 4 values. The last channel must not be below
    // the first, since the difference becomes the vector's size.
    std::vector<int> values(static_cast<std::size_t>(lastChannel - firstChannel + 1));
    Check(TORVIQ_ReadDeviceAD(device, target.address, values.data(), 0, firstChannel, lastChannel),
          target.address);
    return values;
}

void CModulePort::WriteDA(int channel, int value) {
    Check(TORVIQ_WriteDeviceDA(device, target.address, value, channel), target.address);
}

int CModulePort::GetDA(int channel) {
    int value = 0;
    Check(TORVIQ_GetDeviceDAVal(device, target.address, &value, channel), target.address);
    return value;
}

void CModulePort::SetDO(const Lines& lines) {
    LineStates states;
    // Nonzero entries are sent as 1, matching what LinesOf gives when the states are read back, so
    // that the two can be compared.
    for (int i = 0; i < 16; ++i) states[i] = static_cast<unsigned char>(lines[i] ? 1 : 0);
    Check(TORVIQ_SetDeviceDO(device, target.address, states), target.address);
}

Lines CModulePort::GetDO() {
    // Zeroed before the call; LinesOf is reached only when Check has accepted the result.
    LineStates states = {0};
    Check(TORVIQ_GetDeviceDO(device, target.address, states), target.address);
    return LinesOf(states);
}

Lines CModulePort::GetDI() {
    LineStates states = {0};
    Check(TORVIQ_GetDeviceDI(device, target.address, states), target.address);
    return LinesOf(states);
}

}  // namespace cli
