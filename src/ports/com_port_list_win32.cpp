#include <cstring>

#include "platform/win32.h"
#include "ports/com_port_list.h"
#include "ports/port_target.h"
#include "torviq_dll.h"

namespace {

// Room for the longest value name the registry allows (16383 characters):
// a driver may name its value by a long device path, and only the data says
// which port the value stands for.
constexpr DWORD kNameBufferLength = 16384;
// Data longer than this cannot be "COM<n>" with a number a byte can carry.
constexpr DWORD kDataBufferChars = 100;
constexpr char kSerialDeviceKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The highest port number, and so the most ports, a byte can carry: the
// room the header promises callers.
constexpr int kMaxComPorts = TORVIQ_MAX_COM_PORTS;
constexpr char kPortPrefix[] = "COM";
constexpr DWORD kPortPrefixLength = sizeof kPortPrefix - 1;

bool IsAsciiDigit(WCHAR c) {
    return c >= '0' && c <= '9';
}

// Reads "COM<n>" with n from 1 to 255 written in ASCII digits without a
// leading zero; returns 0 for anything else. The data are read as the
// registry holds them, in UTF-16: other digits (full-width, Arabic-Indic)
// are no port number, though a conversion to the ANSI code page would make
// ASCII digits of them.
int ParsePortNumber(const WCHAR* data, DWORD length) {
    if (length <= kPortPrefixLength) return 0;
    for (DWORD i = 0; i < kPortPrefixLength; ++i) {
        if (data[i] != static_cast<WCHAR>(kPortPrefix[i])) return 0;
    }
    DWORD i = kPortPrefixLength;
    if (data[i] == '0') return 0;  // "COM01" is no name of COM1
    int number = 0;
    for (; i < length && IsAsciiDigit(data[i]); ++i) {
        number = number * 10 + (data[i] - '0');
        if (number > kMaxComPorts) return 0;
    }
    if (i == kPortPrefixLength) return 0;
    // Only the terminating zeros of a string may follow the digits.
    for (; i < length; ++i) {
        if (data[i] != 0) return 0;
    }
    return number;
}

// After the system's ports, in ascending order, the numbers that
// TORVIQ_COM<n> maps to a network line and the system does not list.
void AddNetworkLines(bool* seen, unsigned char* listed, int& listedCount) {
    // The list leaves the thread's last error as it was; an unset variable
    // sets it.
    const DWORD lastError = GetLastError();
    for (int port = 1; port <= kMaxComPorts; ++port) {
        if (seen[port] || FindPortTarget(port).kind != LineKind::kNetwork) continue;
        seen[port] = true;
        listed[listedCount++] = static_cast<unsigned char>(port);
    }
    SetLastError(lastError);
}

}  // namespace

int ListComPorts(int* count, unsigned char* ports) {
    if (count == nullptr) return 1;

    // Each number once, so the list never outgrows kMaxComPorts entries
    // however many values name the same port.
    bool seen[kMaxComPorts + 1] = {};
    unsigned char listed[kMaxComPorts];
    int listedCount = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialDeviceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        AddNetworkLines(seen, listed, listedCount);
        if (ports != nullptr) std::memcpy(ports, listed, static_cast<std::size_t>(listedCount));
        if (listedCount > 0) *count = listedCount;
        return 1;
    }

    for (DWORD index = 0;; ++index) {
        WCHAR name[kNameBufferLength];
        WCHAR data[kDataBufferChars];
        std::memset(data, 0, sizeof data);
        DWORD nameLength = kNameBufferLength;
        DWORD dataLength = sizeof data;
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataLength);
        // Data too long for the buffer cannot name a port a byte can carry;
        // the values after it still can.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        if (type != REG_SZ) continue;
        if (dataLength > sizeof data) dataLength = sizeof data;
        // An odd last byte lands in a character of its own, which must be 0.
        const int port = ParsePortNumber(data, (dataLength + 1) / sizeof(WCHAR));
        if (port == 0 || seen[port]) continue;
        seen[port] = true;
        listed[listedCount++] = static_cast<unsigned char>(port);
    }
    RegCloseKey(key);
    AddNetworkLines(seen, listed, listedCount);
    if (ports != nullptr) std::memcpy(ports, listed, static_cast<std::size_t>(listedCount));
    *count = listedCount;
    return 1;
}
