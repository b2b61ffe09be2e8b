#include "device/device.h"

// The settings start at 0 so that a device that was never initialised
// answers a module operation with RESULT_NO_REPLY at once.
CDevice::CDevice(int portNumber)
    : baudRate(0), replyTimeoutMs(0), reservedSetting(0), portNumber(portNumber) {}

// The device closes its link when destroyed. The link's own destructor, which
// runs next, calls ClosePort again and finds nothing open.
CDevice::~CDevice() {
    ClosePort();
}

int CDevice::Init(int baudRate, int reservedSetting, int replyTimeoutMs) {
    // A rate of 0 would reach the port as speed 0, which on a real line means
    // hang up; a negative one is no speed either. Refused before the port is
    // touched, also on an open device, whose settings then stay as they are.
    if (baudRate <= 0) return 0;
    StartTrace(portNumber);
    // A port that failed stays failed: it is closed, to be opened afresh.
    if (PortFailed()) ClosePort();
    if (OpenPort(portNumber, static_cast<std::uint32_t>(baudRate)) == 0) return 0;
    this->baudRate = baudRate;
    this->reservedSetting = reservedSetting;
    this->replyTimeoutMs = replyTimeoutMs;
    return 1;
}

void CDevice::ReopenFailedPort() {
    const std::uint32_t rate = LineRate();
    ClosePort();
    OpenPort(portNumber, rate);
}
