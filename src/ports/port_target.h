// Where a COM port number leads. The one answer that the library (to build
// a device's link and to name its port in the trace), the port list and the
// torviq tool's messages all ask for: the network line that TORVIQ_COM<n>
// names ("tcp://HOST:PORT", "rfc2217://HOST:PORT", link/line_address.h)
// on every system; else on Windows the system's own device \\.\COMn, and
// on POSIX the device path that TORVIQ_COM<n> names, or /dev/ttyS<n-1>. One file per system:
// port_target_win32.cpp, port_target_posix.cpp; ports/link_factory.h builds the link for it.
#pragma once

#include <cstddef>

// The kinds of line a port number can lead to: each is one branch of
// CreateLink (ports/link_factory.cpp).
enum class LineKind {
    kSerialPort,       // a serial port of this system, named by its device name or path
    kNetwork,          // a network serial server: address is a line address
    kNotALineAddress,  // TORVIQ_COM<n> names a scheme but no usable line address
};

// Room for an address with its terminating zero: PATH_MAX, the longest path
// a POSIX system opens.
constexpr std::size_t kPortAddressCapacity = 4096;
// Room for the name of a port's environment variable: "TORVIQ_COM-2147483648".
constexpr std::size_t kPortVariableCapacity = 24;

struct PortTarget {
    LineKind kind = LineKind::kSerialPort;
    // What the line is opened by: a Win32 device name ("\\.\COM3") or a
    // terminal device path ("/dev/ttyS2"). Empty where the number leads
    // nowhere, or the variable's value is longer than any address: opening
    // it fails as for a missing port.
    char address[kPortAddressCapacity] = {};
    // The environment variable that says where the port leads on this
    // system ("TORVIQ_COM3"); empty where none is read, and on Windows
    // where it is not set (the port is then the system's own).
    char variable[kPortVariableCapacity] = {};
    // Whether that variable gave the address, rather than the default.
    bool isConfigured = false;
    // Whether the address says more than the port number does, so that the
    // trace and the tool name it beside "COM n": a POSIX path, not the
    // Windows device of the same number.
    bool isShown = false;
};

// Where COM<portNumber> leads now: the environment is read at every call.
PortTarget FindPortTarget(int portNumber);
