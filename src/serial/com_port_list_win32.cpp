#include <cstring>

#include "platform/win32.h"
#include "serial/com_port_list.h"
#include "torviq_dll.h"

namespace {

constexpr DWORD kNameBufferLength = 200;
constexpr DWORD kDataBufferLength = 200;
constexpr char kSerialDeviceKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The highest port number, and so the most ports, a byte can carry: the
// room the header promises callers.
constexpr int kMaxComPorts = TORVIQ_MAX_COM_PORTS;
constexpr char kPortPrefix[] = "COM";
constexpr DWORD kPortPrefixLength = sizeof kPortPrefix - 1;

// Reads "COM<n>" with n from 1 to 255; returns 0 for anything else, which
// names no port a byte can carry.
int ParsePortNumber(const BYTE* data, DWORD length) {
    if (length <= kPortPrefixLength || std::memcmp(data, kPortPrefix, kPortPrefixLength) != 0) {
        return 0;
    }
    int number = 0;
    DWORD i = kPortPrefixLength;
    for (; i < length && data[i] >= '0' && data[i] <= '9'; ++i) {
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

}  // namespace

int ListComPorts(int* count, unsigned char* ports) {
    if (count == nullptr) return 1;

    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialDeviceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return 1;
    }

    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // Each number once, so the list never outgrows kMaxComPorts entries
        // however many values name the same port.
        bool seen[kMaxComPorts + 1] = {};
        unsigned char listed[kMaxComPorts];
        int listedCount = 0;
        for (DWORD index = 0;; ++index) {
            CHAR name[kNameBufferLength];
            BYTE data[kDataBufferLength];
            std::memset(name, 0, sizeof name);
            std::memset(data, 0, sizeof data);
            DWORD nameLength = kNameBufferLength;
            DWORD dataLength = kDataBufferLength;
            DWORD type = 0;
            const LSTATUS status =
                RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
            // A value too long for the buffers cannot name a port a byte can
            // carry; the values after it still can.
            if (status == ERROR_MORE_DATA) continue;
            if (status != ERROR_SUCCESS) break;
            if (type != REG_SZ) continue;
            if (dataLength > kDataBufferLength) dataLength = kDataBufferLength;
            const int port = ParsePortNumber(data, dataLength);
            if (port == 0 || seen[port]) continue;
            seen[port] = true;
            listed[listedCount++] = static_cast<unsigned char>(port);
        }
        if (ports != nullptr) std::memcpy(ports, listed, static_cast<std::size_t>(listedCount));
        *count = listedCount;
    }

    RegCloseKey(key);
    return 1;
}
