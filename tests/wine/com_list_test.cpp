// TORVIQ_GetCOMList on the registry of the test prefix. The values are
// written by the test itself: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM is a
// volatile key, rebuilt by Wine at start-up. Wine's own values are left as
// they are and printed, so that the log shows what the platform lists.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "torviq_dll.h"

namespace {

const char kKeyPath[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct RegistryValue {
    std::string name;
    std::string data;
    DWORD type;
};

// What the list reads of a value: a name of at most 199 characters and data
// of at most 200 bytes.
constexpr size_t kLongestName = 199;
constexpr size_t kLongestData = 200;

// The port number a SERIALCOMM value names: "COM" and a decimal number from
// 1 to 255; 0 for anything else.
int PortNumberOf(const std::string& data) {
    if (data.size() < 4 || data.size() > 6 || data.compare(0, 3, "COM") != 0) return 0;
    int number = 0;
    for (size_t i = 3; i < data.size(); ++i) {
        if (data[i] < '0' || data[i] > '9') return 0;
        number = number * 10 + (data[i] - '0');
    }
    return number >= 1 && number <= 255 ? number : 0;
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
            std::printf("the platform lists %s = %s\n", value.name.c_str(), value.data.c_str());
        }
        platformValueCount_ = Values().size();
    }
    void TearDown() override {
        for (const std::string& name : written_) RegDeleteValueA(key_, name.c_str());
        RegCloseKey(key_);
        if (createdKey_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyPath);
    }

    // A REG_SZ value: the text and its terminating zero.
    void Write(const std::string& name, const std::string& data) {
        WriteBytes(name, REG_SZ, std::string(data.c_str(), data.size() + 1));
    }
    void WriteBytes(const std::string& name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(
            RegSetValueExA(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
        written_.push_back(name);
    }

    // Every value of the key, in the registry's order.
    std::vector<RegistryValue> Values() const {
        std::vector<RegistryValue> values;
        for (DWORD index = 0;; ++index) {
            char name[1024] = {};
            char data[1024] = {};
            DWORD nameLength = sizeof name;
            DWORD dataLength = sizeof data - 1;
            DWORD type = 0;
            if (RegEnumValueA(key_, index, name, &nameLength, nullptr, &type,
                              reinterpret_cast<BYTE*>(data), &dataLength) != ERROR_SUCCESS) {
                break;
            }
            values.push_back({std::string(name, nameLength), std::string(data, dataLength), type});
        }
        return values;
    }

    // The ports the key names, each once, in the registry's order: string
    // values that fit the list's buffers.
    std::vector<unsigned char> PortsOfTheKey() const {
        std::vector<unsigned char> ports;
        for (const RegistryValue& value : Values()) {
            if (value.type != REG_SZ || value.name.size() > kLongestName ||
                value.data.size() > kLongestData) {
                continue;
            }
            const int number = PortNumberOf(value.data.c_str());
            if (number != 0 && std::find(ports.begin(), ports.end(), number) == ports.end()) {
                ports.push_back(static_cast<unsigned char>(number));
            }
        }
        return ports;
    }

    HKEY key_ = nullptr;
    bool createdKey_ = false;
    size_t platformValueCount_ = 0;
    std::vector<std::string> written_;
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

TEST_F(ComListTest, ValuesTooLongForTheListAreSkippedAndLaterPortsListed) {
    // These names sort first among the test's own values.
    Write("\\Device\\TorviqComListTest0" + std::string(200, 'N'), "COM5");
    Write("\\Device\\TorviqComListTest1", "COM6" + std::string(250, ' '));
    Write("\\Device\\TorviqComListTest2", "COM7");
    Write("\\Device\\TorviqComListTest3", "COM9");

    const Listing listing = ListPorts();

    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(Among(listing, {5, 6, 7, 9}), (std::vector<unsigned char>{7, 9}));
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

}  // namespace
