// The exported functions: each forwards to one CDevice operation, as the
// only call on that device while it lasts. A handle that is not live (0, one
// never handed out, one released) is refused without being read through: 0
// from InitDevice, RESULT_FAILED from a module operation. Each sets the
// thread's last error to the cause the device gives as the export returns.
// No C++ exception leaves the library.
#include "api/last_error.h"
#include "api/live_devices.h"
#include "ports/com_port_list.h"
#include "torviq_dll.h"

// Everything else in the shared library is hidden; the export map then
// names which of these it exports.
#if defined(__ELF__)
#pragma GCC visibility push(default)
#endif

namespace {

// One operation on the device behind `handle`, or `refused` for a handle
// that is not live; the last error is set once the call has let go of the
// device.
template <typename Operation>
int Forward(TORVIQ_HANDLE handle, int refused, Operation operation) {
    CLastErrorOnReturn lastError;  // destroyed last
    const CDeviceCall call(handle);
    if (!call.Admitted()) {
        lastError.Set(call.Refusal());
        return refused;
    }
    const int result = operation(*call);
    lastError.Set(call->LastCause(), call->LastOpenError());
    return result;
}

}  // namespace

extern "C" {

TORVIQ_HANDLE TORVIQ_API TORVIQ_CreateDevice(int portNumber) {
    TORVIQ_HANDLE handle = CreateLiveDevice(portNumber);
    if (handle == nullptr) SetThreadLastError(LastErrorCodeOf(CallCause::kNoMemory, 0));
    return handle;
}

int TORVIQ_API TORVIQ_InitDevice(TORVIQ_HANDLE device, int baudRate, int reservedSetting,
                                 int replyTimeoutMs) {
    return Forward(device, 0, [&](CDevice& opened) {
        return opened.Init(baudRate, reservedSetting, replyTimeoutMs);
    });
}

int TORVIQ_API TORVIQ_ReadDeviceAD(TORVIQ_HANDLE device, int address, int* values, int reserved,
                                   int firstChannel, int lastChannel) {
    return Forward(device, RESULT_FAILED, [&](CDevice& opened) {
        return opened.ReadAD(address, values, reserved, firstChannel, lastChannel);
    });
}

int TORVIQ_API TORVIQ_ReleaseDevice(TORVIQ_HANDLE device) {
    // Closes the port; nothing for a handle not live.
    const bool released = ReleaseLiveDevice(device);
    SetThreadLastError(LastErrorCodeOf(released ? CallCause::kNone : CallCause::kNotLive, 0));
    return 1;
}

int TORVIQ_API TORVIQ_GetDeviceInfo(TORVIQ_HANDLE device, int address, DeviceInfo* info) {
    return Forward(device, RESULT_FAILED,
                   [&](CDevice& opened) { return opened.GetInfo(address, info); });
}

int TORVIQ_API TORVIQ_SetDeviceInfo(TORVIQ_HANDLE device, int address, const DeviceInfo* info) {
    return Forward(device, RESULT_FAILED,
                   [&](CDevice& opened) { return opened.SetInfo(address, info); });
}

int TORVIQ_API TORVIQ_WriteDeviceDA(TORVIQ_HANDLE device, int address, int value, int channel) {
    return Forward(device, RESULT_FAILED,
                   [&](CDevice& opened) { return opened.WriteDA(address, value, channel); });
}

int TORVIQ_API TORVIQ_GetDeviceDAVal(TORVIQ_HANDLE device, int address, int* value, int channel) {
    return Forward(device, RESULT_FAILED,
                   [&](CDevice& opened) { return opened.GetDA(address, value, channel); });
}

int TORVIQ_API TORVIQ_SetDeviceDO(TORVIQ_HANDLE device, int address, const LineStates states) {
    return Forward(device, RESULT_FAILED,
                   [&](CDevice& opened) { return opened.SetDO(address, states); });
}

int TORVIQ_API TORVIQ_GetDeviceDO(TORVIQ_HANDLE device, int address, LineStates states) {
    return Forward(device, RESULT_FAILED,
                   [&](CDevice& opened) { return opened.GetDO(address, states); });
}

int TORVIQ_API TORVIQ_GetDeviceDI(TORVIQ_HANDLE device, int address, LineStates states) {
    return Forward(device, RESULT_FAILED,
                   [&](CDevice& opened) { return opened.GetDI(address, states); });
}

int TORVIQ_API TORVIQ_GetCOMList(int* count, unsigned char* ports) {
    return ListComPorts(count, ports);
}

// The four power-on exports have no effect. The get and set names of each
// pair are exported from one function (see export_table.txt, from which the
// build writes the .def files).
int TORVIQ_API TorviqPowerOnValueDA(int, int, int, int) {
    return 1;
}
int TORVIQ_API TorviqPowerOnValueDO(int, int, int) {
    return 1;
}

#if defined(__ELF__)
// The shared library exports the header's names themselves; the get and set
// names of each pair are still one function.
int TORVIQ_GetPowerOnValueDA(int, int, int, int) __attribute__((alias("TorviqPowerOnValueDA")));
int TORVIQ_SetPowerOnValueDA(int, int, int, int) __attribute__((alias("TorviqPowerOnValueDA")));
int TORVIQ_GetPowerOnValueDO(int, int, int) __attribute__((alias("TorviqPowerOnValueDO")));
int TORVIQ_SetPowerOnValueDO(int, int, int) __attribute__((alias("TorviqPowerOnValueDO")));
#endif

}  // extern "C"

#if defined(__ELF__)
#pragma GCC visibility pop
#endif
