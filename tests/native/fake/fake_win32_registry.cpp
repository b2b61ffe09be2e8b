// Fake version query and the registry key of the system's serial devices.
#include <strings.h>

#include <cstring>

#include "fake_state.h"

using namespace fake;
using namespace fake::detail;

namespace {

// Five DWORDs and a service pack text of 128 characters: 5 * 4 + 128 = 148, the size of the plain
// ANSI structure without the fields of the extended one.
constexpr DWORD kVersionInfoSize = 148;
constexpr LSTATUS kErrorInvalidParameter = 87;
constexpr LSTATUS kStatusInvalidHandle = 6;
// Access bits that would let the caller change the key.
constexpr REGSAM kKeyWriteBits = 0x0002 | 0x0004 | 0x0020 | 0x00010000 | 0x00040000 | 0x00080000;

// Registry key names ignore case, so the path is compared that way. Only the predefined root
// matches: a key opened earlier does not serve as a starting point.
bool IsSerialCommKey(HKEY key, LPCSTR subKey) {
    return key == HKEY_LOCAL_MACHINE && subKey != nullptr &&
           strcasecmp(subKey, "HARDWARE\\DEVICEMAP\\SERIALCOMM") == 0;
}

// The first key is 0x7004 and each later one is 4 higher. The counter is not part of the fake's
// state, so a value is not handed out twice, and a stale key cannot be mistaken for a newer one.
HKEY NewKey() {
    static std::uintptr_t next = 0x7000;
    next += 4;
    return reinterpret_cast<HKEY>(next);
}

// False both for a key that was never handed out and for one already closed, whose entry stays
// with the value false. The lookup uses find, since operator[] would add an entry for each unknown
// key.
bool IsOpenKey(HKEY key) {
    auto found = Current().keys.find(key);
    return found != Current().keys.end() && found->second;
}

}  // namespace

extern "C" {

BOOL GetVersionExA(LPOSVERSIONINFOA versionInfo) {
    const PlatformCall entered;
    Call call{"GetVersionExA"};
    call.args = {versionInfo->dwOSVersionInfoSize};
    DWORD error = 0;
    if (ShouldFail("GetVersionExA", &error)) return Failed(call, error, FALSE);
    // The caller must set the size before the call; any other value fails before a field is
    // written.
    if (versionInfo->dwOSVersionInfoSize != kVersionInfoSize) {
        return Failed(call, kErrorInsufficientBuffer, FALSE);
    }
    versionInfo->dwMajorVersion = 6;
    versionInfo->dwMinorVersion = 1;
    versionInfo->dwBuildNumber = 7601;
    versionInfo->dwPlatformId = Current().platformId;
    std::memset(versionInfo->szCSDVersion, 0, sizeof versionInfo->szCSDVersion);
    std::strcpy(versionInfo->szCSDVersion, "Service Pack 1");
    return Logged(call, TRUE);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result) {
    const PlatformCall entered;
    Call call{"RegOpenKeyExA", reinterpret_cast<HANDLE>(key)};
    call.text = subKey != nullptr ? subKey : "";
    call.args = {options, samDesired};
    DWORD error = 0;
    // Registry functions give their error as the return value, so an injected error goes through
    // Logged here and not through Failed as in GetVersionExA.
    if (ShouldFail("RegOpenKeyExA", &error)) return Logged(call, static_cast<LSTATUS>(error));
    if (!IsSerialCommKey(key, subKey) || !Current().serialCommKeyPresent) {
        return Logged(call, ERROR_FILE_NOT_FOUND);
    }
    // The device table is the system's: an ordinary caller may only read it.
    if ((samDesired & kKeyWriteBits) != 0) return Logged(call, ERROR_ACCESS_DENIED);
    // The key is recorded and handed out only once every check has passed; on the error paths the
    // caller's result stays as it was.
    const HKEY opened = NewKey();
    Current().keys[opened] = true;
    *result = opened;
    return Logged(call, ERROR_SUCCESS);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD dataLength) {
    const PlatformCall entered;
    Call call{"RegEnumValueW", reinterpret_cast<HANDLE>(key)};
    call.args = {index,
                 valueNameLength != nullptr ? *valueNameLength : 0,
                 dataLength != nullptr ? *dataLength : 0,
                 Address(reserved),
                 Address(type),
                 Address(data)};
    DWORD error = 0;
    if (ShouldFail("RegEnumValueW", &error)) return Logged(call, static_cast<LSTATUS>(error));
    if (!IsOpenKey(key)) {
        Violation("RegEnumValueW on a key that is not open");
        return Logged(call, kStatusInvalidHandle);
    }
    // A null data pointer is allowed, with or without a length: the call then reports the name,
    // type and size alone. Data without a length is refused, as there would be no bound for the
    // copy.
    if (reserved != nullptr || valueName == nullptr || valueNameLength == nullptr ||
        (data != nullptr && dataLength == nullptr)) {
        return Logged(call, kErrorInvalidParameter);
    }
    const std::vector<RegistryValue>& values = Current().serialCommValues;
    // Callers count the index up from 0 until this result, which is the normal end of the
    // enumeration. With two values, index 2 gives it.
    if (index >= values.size()) return Logged(call, ERROR_NO_MORE_ITEMS);
    const RegistryValue& value = values[index];
    const std::u16string name = Utf16(value.name);
    // The length counts characters, going in with the terminating zero and coming out without it.
    // A name of 15 characters needs 16 and reports 15. When the name does not fit, the length is
    // left unchanged, unlike the data length below.
    if (name.size() + 1 > *valueNameLength) return Logged(call, ERROR_MORE_DATA);
    const DWORD size = static_cast<DWORD>(value.data.size());
    if (data != nullptr && size > *dataLength) {
        *dataLength = size;
        return Logged(call, ERROR_MORE_DATA);
    }
    std::memcpy(valueName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    *valueNameLength = static_cast<DWORD>(name.size());
    if (data != nullptr) std::memcpy(data, value.data.data(), size);
    if (dataLength != nullptr) *dataLength = size;
    if (type != nullptr) *type = value.type;
    return Logged(call, ERROR_SUCCESS);
}

LSTATUS RegCloseKey(HKEY key) {
    const PlatformCall entered;
    Call call{"RegCloseKey", reinterpret_cast<HANDLE>(key)};
    DWORD error = 0;
    if (ShouldFail("RegCloseKey", &error)) return Logged(call, static_cast<LSTATUS>(error));
    if (!IsOpenKey(key)) {
        Violation("RegCloseKey of a key that is not open");
        return Logged(call, kStatusInvalidHandle);
    }
    // The entry is kept and marked closed, so a second close or a later enumeration ends in a
    // violation.
    Current().keys[key] = false;
    return Logged(call, ERROR_SUCCESS);
}

}  // extern "C"
