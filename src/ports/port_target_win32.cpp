// On Windows a COM port number is the network line that TORVIQ_COM<n>
// names, or else the system's own name of the port. A value that is no
// line address leads nowhere: Windows names its ports itself.
#include <cstdio>

#include "platform/win32.h"
#include "link/line_address.h"
#include "ports/port_target.h"

namespace {

// Room for the longest line address, with its terminating zero.
constexpr DWORD kValueCapacity = 512;

// The variable's value into address, as ASCII (a line address has no other
// characters); false when it is unset or empty. A value that does not fit,
// or holds other characters, leaves address empty: no line address.
bool ReadVariable(const char* variable, char* address, std::size_t capacity) {
    WCHAR name[kPortVariableCapacity] = {};
    for (std::size_t i = 0; variable[i] != '\0' && i + 1 < kPortVariableCapacity; ++i) {
        name[i] = static_cast<WCHAR>(variable[i]);
    }
    WCHAR value[kValueCapacity] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, kValueCapacity);
    if (length == 0) return false;
    address[0] = '\0';
    if (length >= kValueCapacity || length >= capacity) return true;
    for (DWORD i = 0; i < length; ++i) {
        if (value[i] == 0 || value[i] > 0x7E) return true;
    }
    for (DWORD i = 0; i < length; ++i) address[i] = static_cast<char>(value[i]);
    address[length] = '\0';
    return true;
}

}  // namespace

PortTarget FindPortTarget(int portNumber) {
    PortTarget target;
    std::snprintf(target.variable, sizeof target.variable, "TORVIQ_COM%d", portNumber);
    if (ReadVariable(target.variable, target.address, sizeof target.address)) {
        target.isConfigured = true;
        target.isShown = target.address[0] != '\0';
        LineAddress line;
        target.kind = ParseLineAddress(target.address, line) ? LineKind::kNetwork
                                                             : LineKind::kNotALineAddress;
        return target;
    }
    // Unset, the number is the system's own name: no variable says more.
    target.variable[0] = '\0';
    // The device-namespace form opens COM10 and above too; the plain "COMn"
    // form only reaches COM1 to COM9.
    std::snprintf(target.address, sizeof target.address, "\\\\.\\COM%d", portNumber);
    return target;
}
