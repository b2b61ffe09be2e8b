// TORVIQ_GetCOMList on the registry of the test prefix. The values are
// written by the test itself: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM is a
// volatile key, rebuilt by Wine at start-up. Wine's own values are left as
// they are and printed, so that the log shows what the platform lists. The
// key is read as the registry holds it, in UTF-16: through the ANSI code
// page full-width digits would read as ASCII ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "torviq_dll.h"

namespace {

const char kKeyPath[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct RegistryValue {
    std::wstring name;
    std::wstring data;  // without the terminating zero
    DWORD type;
};

// What the list reads of a value: data of at most 200 bytes, its zero
// included; a name of any length.
constexpr size_t kLongestData = 200;

// The port number a SERIALCOMM value names: "COM" and a decimal number from
// 1 to 255 in ASCII digits without a leading zero; 0 for anything else.
int PortNumberOf(const std::wstring& data) {
    if (data.size() < 4 || data.size() > 6 || data.compare(0, 3, L"COM") != 0) return 0;
    if (data[3] == L'0') return 0;
    int number = 0;
    for (size_t i = 3; i < data.size(); ++i) {
        if (data[i] < L'0' || data[i] > L'9') return 0;
        number = number * 10 + (data[i] - L'0');
    }
    return number >= 1 && number <= 255 ? number : 0;
}

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

class ComListTest : public testing::Test {
protected:
    void SetUp() override {
        DWORD disposition = 0;
        const LONG result =
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &key_, &disposition);
        ASSERT_EQ(result, ERROR_SUCCESS);
        createdKey_ = disposition == REG_CREATED_NEW_KEY;
        for (const RegistryValue& value : Values()) {
            std::printf("the platform lists %s = %s\n", Narrow(value.name).c_str(),
                        Narrow(value.data).c_str());
        }
        platformValueCount_ = Values().size();
    }
    void TearDown() override {
        for (const std::wstring& name : written_) RegDeleteValueW(key_, name.c_str());
        RegCloseKey(key_);
        if (createdKey_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyPath);
    }

    // A REG_SZ value: the text and its terminating zero, in UTF-16.
    void Write(const std::string& name, const std::string& data) { WriteText(name, Wide(data)); }
    void WriteText(const std::string& name, const std::wstring& data) {
        WriteBytes(name, REG_SZ,
                   std::string(reinterpret_cast<const char*>(data.c_str()),
                               (data.size() + 1) * sizeof(wchar_t)));
    }
    void WriteBytes(const std::string& name, DWORD type, const std::string& bytes) {
        const std::wstring wideName = Wide(name);
        ASSERT_EQ(RegSetValueExW(key_, wideName.c_str(), 0, type,
                                 reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        written_.push_back(wideName);
    }

    // Every value of the key, in the registry's order.
    std::vector<RegistryValue> Values() const {
        std::vector<RegistryValue> values;
        for (DWORD index = 0;; ++index) {
            std::vector<wchar_t> name(16384);
            std::vector<wchar_t> data(1024);
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD dataLength = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
            DWORD type = 0;
            if (RegEnumValueW(key_, index, name.data(), &nameLength, nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &dataLength) != ERROR_SUCCESS) {
                break;
            }
            size_t chars = dataLength / sizeof(wchar_t);
            while (chars > 0 && data[chars - 1] == 0) --chars;
            values.push_back(
                {std::wstring(name.data(), nameLength), std::wstring(data.data(), chars), type});
        }
        return values;
    }

    // The ports the key names, each once, in the registry's order: string
    // values whose data fit the list's buffer.
    std::vector<unsigned char> PortsOfTheKey() const {
        std::vector<unsigned char> ports;
        for (const RegistryValue& value : Values()) {
            if (value.type != REG_SZ || (value.data.size() + 1) * sizeof(wchar_t) > kLongestData) {
                continue;
            }
            const int number = PortNumberOf(value.data);
            if (number != 0 && std::find(ports.begin(), ports.end(), number) == ports.end()) {
                ports.push_back(static_cast<unsigned char>(number));
            }
        }
        return ports;
    }

    HKEY key_ = nullptr;
    bool createdKey_ = false;
    size_t platformValueCount_ = 0;
    std::vector<std::wstring> written_;
};

// What TORVIQ_GetCOMList gives: the result, *count and that many entries.
struct Listing {
    int result;
    int count;
    std::vector<unsigned char> ports;
};

Listing ListPorts() {
    int count = -1;
    unsigned char ports[256];
    std::fill(std::begin(ports), std::end(ports), 0xEE);
    const int result = TORVIQ_GetCOMList(&count, ports);
    Listing listing{result, count, {}};
    if (count > 0 && count <= 256) listing.ports.assign(ports, ports + count);
    return listing;
}

TEST_F(ComListTest, ListsWhatThePlatformPutsThere) {
    const Listing listing = ListPorts();
    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.count, static_cast<int>(PortsOfTheKey().size()));
    EXPECT_EQ(listing.ports, PortsOfTheKey());
}

TEST_F(ComListTest, ListsWrittenPortsInRegistryOrderWithWholeNumbers) {
    // Names in ascending order, so that they keep this order among themselves.
    Write("\\Device\\TorviqComListTest0", "COM3");
    Write("\\Device\\TorviqComListTest1", "COM12");
    Write("\\Device\\TorviqComListTest2", "COM100");
    ASSERT_EQ(Values().size(), platformValueCount_ + 3);

    const Listing listing = ListPorts();

    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.ports, PortsOfTheKey());
    std::vector<unsigned char> ours;
    for (unsigned char port : listing.ports) {
        if (port == 3 || port == 12 || port == 100) ours.push_back(port);
    }
    EXPECT_EQ(ours, (std::vector<unsigned char>{3, 12, 100}));
}

TEST_F(ComListTest, DataThatNamesNoPortIsSkipped) {
    const size_t platformPorts = ListPorts().ports.size();
    Write("\\Device\\TorviqComListTest0", "COM7");
    Write("\\Device\\TorviqComListTest1", "LPT1");
    Write("\\Device\\TorviqComListTest2", "COM256");
    Write("\\Device\\TorviqComListTest3", "COM9");

    const Listing listing = ListPorts();

    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.ports.size(), platformPorts + 2);
    EXPECT_EQ(listing.ports, PortsOfTheKey());
}

}  // namespace

namespace {

// The entries of `listing` that are among `ours`, in order.
std::vector<unsigned char> Among(const Listing& listing, const std::vector<unsigned char>& ours) {
    std::vector<unsigned char> found;
    for (unsigned char port : listing.ports) {
        if (std::find(ours.begin(), ours.end(), port) != ours.end()) found.push_back(port);
    }
    return found;
}

TEST_F(ComListTest, LongNamesAreListedAndDataTooLongIsSkipped) {
    // These names sort first among the test's own values. Only the data say
    // which port a value stands for, however long its name.
    Write("\\Device\\TorviqComListTest0" + std::string(200, 'N'), "COM5");
    Write("\\Device\\TorviqComListTest1", "COM6" + std::string(250, ' '));
    Write("\\Device\\TorviqComListTest2" + std::string(1000, 'N'), "COM7");
    Write("\\Device\\TorviqComListTest3", "COM9");

    const Listing listing = ListPorts();

    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(Among(listing, {5, 6, 7, 9}), (std::vector<unsigned char>{5, 7, 9}));
    EXPECT_EQ(listing.ports, PortsOfTheKey());
}

TEST_F(ComListTest, OnlyAsciiDigitsWithoutLeadingZeroNamePorts) {
    WriteText("\\Device\\TorviqComListTest0", L"COM\uFF12\uFF12");  // full-width 22
    WriteText("\\Device\\TorviqComListTest1", L"COM\u0662\u0663");  // Arabic-Indic 23
    Write("\\Device\\TorviqComListTest2", "COM024");
    Write("\\Device\\TorviqComListTest3", "COM25");

    const Listing listing = ListPorts();

    EXPECT_EQ(Among(listing, {22, 23, 24, 25}), (std::vector<unsigned char>{25}));
    EXPECT_EQ(listing.ports, PortsOfTheKey());
}

TEST_F(ComListTest, OnlyStringValuesNamePorts) {
    WriteBytes("\\Device\\TorviqComListTest0", REG_DWORD, "COM8");  // 0x384D4F43
    WriteBytes("\\Device\\TorviqComListTest1", REG_BINARY, std::string("COM8", 5));
    WriteBytes("\\Device\\TorviqComListTest2", REG_EXPAND_SZ, std::string("COM8", 5));
    WriteBytes("\\Device\\TorviqComListTest3", REG_MULTI_SZ, std::string("COM8\0", 6));
    Write("\\Device\\TorviqComListTest4", "COM4");

    const Listing listing = ListPorts();

    EXPECT_EQ(Among(listing, {4, 8}), (std::vector<unsigned char>{4}));
    EXPECT_EQ(listing.ports, PortsOfTheKey());
}

TEST_F(ComListTest, EachPortOnceInFirstSeenOrderHoweverManyValuesNameIt) {
    Write("\\Device\\TorviqComListTest0", "COM14");
    for (int i = 0; i < 300; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "\\Device\\TorviqComListTest1_%03d", i);
        Write(name, "COM13");
    }
    Write("\\Device\\TorviqComListTest2", "COM14");

    const Listing listing = ListPorts();

    EXPECT_EQ(Among(listing, {13, 14}), (std::vector<unsigned char>{14, 13}));
    EXPECT_EQ(listing.ports, PortsOfTheKey());
    EXPECT_LE(listing.count, TORVIQ_MAX_COM_PORTS);
}

TEST_F(ComListTest, NullPortsGivesTheCountAndNullCountWritesNothing) {
    Write("\\Device\\TorviqComListTest0", "COM15");
    Write("\\Device\\TorviqComListTest1", "COM16");

    int count = -1;
    EXPECT_EQ(TORVIQ_GetCOMList(&count, nullptr), 1);
    EXPECT_EQ(count, static_cast<int>(PortsOfTheKey().size()));

    unsigned char ports[TORVIQ_MAX_COM_PORTS];
    std::fill(std::begin(ports), std::end(ports), 0xEE);
    EXPECT_EQ(TORVIQ_GetCOMList(nullptr, ports), 1);
    EXPECT_EQ(std::count(std::begin(ports), std::end(ports), 0xEE), TORVIQ_MAX_COM_PORTS);
    EXPECT_EQ(TORVIQ_GetCOMList(nullptr, nullptr), 1);
}

// A program that a compatibility mode gives a Windows 95/98 version (for
// Wine: HKCU\Software\Wine\AppDefaults\<exe> Version = win98) lists the
// ports too. This program runs itself again in that mode, with only the
// test below; the values written here stay in the key meanwhile.
constexpr char kAsWindows98[] = "TORVIQ_COM_LIST_AS_WINDOWS98";

TEST_F(ComListTest, ProgramGivenWindows98ListsThePortsToo) {
    Write("\\Device\\TorviqComListTest0", "COM26");
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    const char* slash = std::strrchr(path, '\\');
    const std::string appKey =
        std::string("Software\\Wine\\AppDefaults\\") + (slash != nullptr ? slash + 1 : path);
    HKEY app = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, appKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_WRITE, nullptr, &app, nullptr),
              ERROR_SUCCESS);
    const char version[] = "win98";
    EXPECT_EQ(RegSetValueExA(app, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                             sizeof version),
              ERROR_SUCCESS);
    RegCloseKey(app);

    SetEnvironmentVariableA(kAsWindows98, "1");
    std::string command = std::string("\"") + path + "\" --gtest_filter=ComListAsWindows98.*";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessA(path, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &child);
    SetEnvironmentVariableA(kAsWindows98, nullptr);
    DWORD exitCode = 1;
    if (started) {
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
        GetExitCodeProcess(child.hProcess, &exitCode);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, appKey.c_str());
    ASSERT_TRUE(started) << "error " << GetLastError();
    EXPECT_EQ(exitCode, 0u) << "the run as a Windows 98 program failed (see its output)";
}

TEST(ComListAsWindows98, ListsThePortsOfTheKey) {
    if (GetEnvironmentVariableA(kAsWindows98, nullptr, 0) == 0) {
        GTEST_SKIP() << "runs only as started by ProgramGivenWindows98ListsThePortsToo";
    }
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    ASSERT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS))
        << "not run as a Windows 98 program";

    const Listing listing = ListPorts();

    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(Among(listing, {26}), (std::vector<unsigned char>{26}));
}

}  // namespace
