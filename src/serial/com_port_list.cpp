/*
 * Opens the registry key where Windows maps serial devices to port names and turns its values into
 * port numbers of one byte each. ListComPorts walks the values by index on NT platforms, and
 * ParsePortNumber decides from the data alone whether a value names a port. Accepted numbers are
 * stored in the order the registry yields them, and the key is closed after the walk.
 */
#include "serial/com_port_list.h"

#include <cstring>

#include "platform/win32.h"

namespace {

constexpr DWORD kVersionInfoSize = 148;
constexpr DWORD kNameBufferLength = 200;
constexpr DWORD kDataBufferLength = 200;
constexpr char kSerialDeviceKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Reads "COM<n>" with n from 1 to 255; returns 0 for anything else, which
// names no port a byte can carry.
int ParsePortNumber(const BYTE* data, DWORD length) {
    if (length < 4 || std::memcmp(data, "COM", 3) != 0) return 0;
    int number = 0;
    DWORD i = 3;
    for (; i < length && data[i] >= '0' && data[i] <= '9'; ++i) {
        number = number * 10 + (data[i] - '0');
        // Tested after each digit, so number never exceeds 255 * 10 + 9 = 2559 and a long run of
        // digits cannot overflow it.
        if (number > 255) return 0;
    }
    // No digit followed the prefix, as in "COMA".
    if (i == 3) return 0;
    // Only the terminating zeros of a string may follow the digits.
    for (; i < length; ++i) {
        if (data[i] != 0) return 0;
    }
    return number;
}

}  // namespace

int ListComPorts(int* count, unsigned char* ports) {
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = kVersionInfoSize;
    GetVersionExA(&version);

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialDeviceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return 1;
    }

    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        int listed = 0;
        for (DWORD index = 0;; ++index) {
            CHAR name[kNameBufferLength];
            BYTE data[kDataBufferLength];
            std::memset(name, 0, sizeof name);
            std::memset(data, 0, sizeof data);
            // The call replaces both lengths with the sizes it found, so each round starts again
            // from the full room.
            DWORD nameLength = kNameBufferLength;
            DWORD dataLength = kDataBufferLength;
            DWORD type = 0;
            if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength) !=
                ERROR_SUCCESS) {
                break;
            }
            if (dataLength > kDataBufferLength) dataLength = kDataBufferLength;
            const int port = ParsePortNumber(data, dataLength);
            if (port != 0) ports[listed++] = static_cast<unsigned char>(port);
        }
        *count = listed;
    }

    RegCloseKey(key);
    return 1;
}
