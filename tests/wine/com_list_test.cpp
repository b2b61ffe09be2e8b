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
};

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

    void Write(const std::string& name, const std::string& data) {
        ASSERT_EQ(RegSetValueExA(key_, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>(data.size() + 1)),
                  ERROR_SUCCESS);
        written_.push_back(name);
    }

    // Every value of the key, in the registry's order.
    std::vector<RegistryValue> Values() const {
        std::vector<RegistryValue> values;
        for (DWORD index = 0;; ++index) {
            char name[256] = {};
            char data[256] = {};
            DWORD nameLength = sizeof name;
            DWORD dataLength = sizeof data - 1;
            DWORD type = 0;
            if (RegEnumValueA(key_, index, name, &nameLength, nullptr, &type,
                              reinterpret_cast<BYTE*>(data), &dataLength) != ERROR_SUCCESS) {
                break;
            }
            values.push_back({name, data});
        }
        return values;
    }

    // The ports the key names, in the registry's order.
    std::vector<unsigned char> PortsOfTheKey() const {
        std::vector<unsigned char> ports;
        for (const RegistryValue& value : Values()) {
            if (int number = PortNumberOf(value.data))
                ports.push_back(static_cast<unsigned char>(number));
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
