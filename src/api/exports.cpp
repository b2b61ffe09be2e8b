// The exported functions: each forwards to one CDevice operation, as the
// only call on that device while it lasts. A handle that is not live (0, one
// never handed out, one released) is refused without being read through: 0
// from InitDevice, RESULT_FAILED from a module operation. No C++ exception
// leaves the library.
#include "api/live_devices.h"
#include "ports/com_port_list.h"
#include "torviq_dll.h"

// Everything else in the shared library is hidden; the export map then
// names which of these it exports.
#if defined(__ELF__)
#pragma GCC visibility push(default)
#endif

extern "C" {

TORVIQ_HANDLE TORVIQ_API TORVIQ_CreateDevice(int portNumber) {
    return CreateLiveDevice(portNumber);
}

int TORVIQ_API TORVIQ_InitDevice(TORVIQ_HANDLE device, int baudRate, int reservedSetting,
                                 int replyTimeoutMs) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return 0;
    return call->Init(baudRate, reservedSetting, replyTimeoutMs);
}

int TORVIQ_API TORVIQ_ReadDeviceAD(TORVIQ_HANDLE device, int address, int* values, int reserved,
                                   int firstChannel, int lastChannel) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return RESULT_FAILED;
    return call->ReadAD(address, values, reserved, firstChannel, lastChannel);
}

int TORVIQ_API TORVIQ_ReleaseDevice(TORVIQ_HANDLE device) {
    ReleaseLiveDevice(device);  // closes the port; nothing for a handle not live
    return 1;
}

int TORVIQ_API TORVIQ_GetDeviceInfo(TORVIQ_HANDLE device, int address, DeviceInfo* info) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return RESULT_FAILED;
    return call->GetInfo(address, info);
}

int TORVIQ_API TORVIQ_SetDeviceInfo(TORVIQ_HANDLE device, int address, const DeviceInfo* info) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return RESULT_FAILED;
    return call->SetInfo(address, info);
}

int TORVIQ_API TORVIQ_WriteDeviceDA(TORVIQ_HANDLE device, int address, int value, int channel) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return RESULT_FAILED;
    return call->WriteDA(address, value, channel);
}

int TORVIQ_API TORVIQ_GetDeviceDAVal(TORVIQ_HANDLE device, int address, int* value, int channel) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return RESULT_FAILED;
    return call->GetDA(address, value, channel);
}

int TORVIQ_API TORVIQ_SetDeviceDO(TORVIQ_HANDLE device, int address, const LineStates states) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return RESULT_FAILED;
    return call->SetDO(address, states);
}

int TORVIQ_API TORVIQ_GetDeviceDO(TORVIQ_HANDLE device, int address, LineStates states) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return RESULT_FAILED;
    return call->GetDO(address, states);
}

int TORVIQ_API TORVIQ_GetDeviceDI(TORVIQ_HANDLE device, int address, LineStates states) {
    const CDeviceCall call(device);
    if (!call.Admitted()) return RESULT_FAILED;
    return call->GetDI(address, states);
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
