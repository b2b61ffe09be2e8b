// The list of the system's COM ports, read from the serial device key.
#include <initializer_list>
#include <string>
#include <vector>

#include "fake_platform_test.h"
#include "torviq_dll.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using Values = std::vector<fake::RegistryValue>;

fake::RegistryValue Port(const std::string& text) {
    return fake::StringValue("\\Device\\Serial" + text, text);
}

// Data of more than the 200 bytes the list reads per value.
fake::RegistryValue Oversized() {
    fake::RegistryValue value = Port("COM5");
    value.data.resize(201, 0);
    return value;
}

// A value whose name (a device path, which some drivers make long) has
// `length` characters.
fake::RegistryValue NamedAtLength(std::size_t length, const std::string& text) {
    fake::RegistryValue value = Port(text);
    value.name = std::string(length, 'N');
    return value;
}

// The longest name the registry allows (16383 characters and the zero) and
// the longest data (200 bytes) that the list takes.
fake::RegistryValue LongestThatFits() {
    fake::RegistryValue value = NamedAtLength(16383, "COM8");
    value.data.resize(200, 0);
    return value;
}

// The string without its terminating zero, or with a stray odd byte.
fake::RegistryValue Unterminated(const std::string& text) {
    fake::RegistryValue value = Port(text);
    value.data.resize(value.data.size() - 2);
    return value;
}
fake::RegistryValue WithOddByte(const std::string& text, BYTE odd) {
    fake::RegistryValue value = Port(text);
    value.data.push_back(odd);
    return value;
}

constexpr DWORD kRegExpandSz = 2;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;
constexpr DWORD kRegMultiSz = 7;

// A value of another type whose bytes read like a port's name.
fake::RegistryValue OfType(DWORD type, const std::string& text) {
    fake::RegistryValue value = Port(text);
    value.type = type;
    if (type == kRegDword) value.data.resize(4);  // "COM9" exactly fills a DWORD
    return value;
}

// `copies` values, each with a name of its own, that all name one port.
Values Repeated(const std::string& text, int copies) {
    Values values;
    for (int i = 0; i < copies; ++i) {
        values.push_back(fake::StringValue("\\Device\\Alias" + std::to_string(i), text));
    }
    return values;
}

Values Join(std::initializer_list<Values> parts) {
    Values joined;
    for (const Values& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

constexpr int kUntouchedCount = -7;
constexpr unsigned char kUntouchedEntry = 0xEE;

struct ListCase {
    const char* what;
    Values values;
    bool keyPresent = true;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    bool versionQueryFails = false;
    bool listed = true;  // whether the outputs are written at all
    std::vector<unsigned char> expectedPorts = {};
};
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.what;
}

const ListCase kListCases[] = {
    {"TwoPortsInRegistryOrder", {Port("COM3"), Port("COM1")}, true, 2, false, true, {3, 1}},
    {"WholeMultiDigitNumbers",
     {Port("COM12"), Port("COM100"), Port("COM255"), Port("COM23")},
     true,
     2,
     false,
     true,
     {12, 100, 255, 23}},
    {"NoValues", {}, true, 2, false, true, {}},
    {"KeyAbsent", {Port("COM1")}, false, 2, false, false},
    {"DataTooLongIsSkipped",
     {Oversized(), Port("COM2"), Oversized(), Port("COM3")},
     true,
     2,
     false,
     true,
     {2, 3}},
    // Only the data say which port a value stands for, however long its name.
    {"LongNamesAreListed",
     {NamedAtLength(199, "COM21"), NamedAtLength(200, "COM22"), NamedAtLength(1000, "COM23"),
      Port("COM2")},
     true,
     2,
     false,
     true,
     {21, 22, 23, 2}},
    {"LongestThatFitsIsListed", {LongestThatFits(), Port("COM2")}, true, 2, false, true, {8, 2}},
    {"OtherTypesThanStringsAreSkipped",
     {OfType(kRegDword, "COM9"), OfType(kRegBinary, "COM8"), OfType(kRegExpandSz, "COM7"),
      OfType(kRegMultiSz, "COM6"), Port("COM5")},
     true,
     2,
     false,
     true,
     {5}},
    {"EachPortOnceInFirstSeenOrder",
     {Port("COM3"), Port("COM1"), Port("COM3"), Port("COM12"), Port("COM1"), Port("COM12")},
     true,
     2,
     false,
     true,
     {3, 1, 12}},
    {"ThreeHundredValuesForOnePortListItOnce",
     Join({{Port("COM4")}, Repeated("COM7", 300), {Port("COM4")}}),
     true,
     2,
     false,
     true,
     {4, 7}},
    {"DataThatNamesNoPortIsSkipped",
     {Port("LPT1"), Port("COM2"), Port("COM"), Port("COM0"), Port("COM256"), Port("COMX"),
      Port("COM7x"), Port(""), Port(" COM8"), Port("COM4")},
     true,
     2,
     false,
     true,
     {2, 4}},
    {"DataWithoutTerminatingZero",
     {Unterminated("COM9"), Unterminated("COM11")},
     true,
     2,
     false,
     true,
     {9, 11}},
    {"OddByteAfterTheStringMustBeZero",
     {WithOddByte("COM9", 0), WithOddByte("COM8", 'X')},
     true,
     2,
     false,
     true,
     {9}},
    // Only ASCII digits, and no leading zero: a conversion to the ANSI code
    // page would turn the others into ASCII digits.
    {"OnlyAsciiDigitsWithoutLeadingZero",
     {Port("COM\uFF12\uFF12"), Port("COM\u0663"), Port("COM01"), Port("COM007"),
      Port("\uFF23\uFF2F\uFF2D3"), Port("COM4\uFF14"), Port("COM10")},
     true,
     2,
     false,
     true,
     {10}},
    // The platform identifier is not looked at: a process given a Windows
    // 95/98 version by a compatibility mode lists the ports too.
    {"PlatformOneListsToo", {Port("COM1"), Port("COM4")}, true, 1, false, true, {1, 4}},
    {"FailedVersionQueryListsToo", {Port("COM1")}, true, 2, true, true, {1}},
};

class ComPortListTest : public FakePlatformTest, public ::testing::WithParamInterface<ListCase> {
protected:
    void SetUp() override {
        FakePlatformTest::SetUp();
        const ListCase& c = GetParam();
        fake::SetSerialCommValues(c.values);
        fake::SetSerialCommKeyPresent(c.keyPresent);
        fake::SetPlatformId(c.platformId);
        if (c.versionQueryFails) fake::FailCall("GetVersionExA");
        ports.assign(16, kUntouchedEntry);
    }

    int count = kUntouchedCount;
    std::vector<unsigned char> ports;
};

TEST_P(ComPortListTest, ListsTheEntriesAndReturnsOne) {
    const ListCase& c = GetParam();

    EXPECT_EQ(TORVIQ_GetCOMList(&count, ports.data()), 1);

    if (c.listed) {
        EXPECT_EQ(count, static_cast<int>(c.expectedPorts.size()));
    } else {
        EXPECT_EQ(count, kUntouchedCount);
    }
    const std::size_t n = c.expectedPorts.size();
    EXPECT_THAT(std::vector<unsigned char>(ports.begin(), ports.begin() + n),
                ElementsAreArray(c.expectedPorts));
    EXPECT_THAT(std::vector<unsigned char>(ports.begin() + n, ports.end()), Each(kUntouchedEntry));
    EXPECT_EQ(fake::OpenKeyCount(), 0);
}

TEST_P(ComPortListTest, NullPortsAsksForTheCountAndWritesNothingElse) {
    const ListCase& c = GetParam();

    EXPECT_EQ(TORVIQ_GetCOMList(&count, nullptr), 1);

    EXPECT_EQ(count, c.listed ? static_cast<int>(c.expectedPorts.size()) : kUntouchedCount);
    EXPECT_EQ(fake::OpenKeyCount(), 0);
}

TEST_P(ComPortListTest, NullCountWritesNothing) {
    EXPECT_EQ(TORVIQ_GetCOMList(nullptr, ports.data()), 1);
    EXPECT_EQ(TORVIQ_GetCOMList(nullptr, nullptr), 1);

    EXPECT_THAT(ports, Each(kUntouchedEntry));
    EXPECT_EQ(fake::OpenKeyCount(), 0);
}

TEST_P(ComPortListTest, OpensTheKeyForReadingAndOffersFullBuffersForEveryValue) {
    TORVIQ_GetCOMList(&count, ports.data());

    const std::vector<fake::Call> opens = fake::CallsTo("RegOpenKeyExA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].handle, reinterpret_cast<HANDLE>(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(opens[0].text, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    EXPECT_THAT(opens[0].args, ElementsAre(0u, KEY_READ));

    const std::vector<fake::Call> enumerations = fake::CallsTo("RegEnumValueW");
    for (std::size_t i = 0; i < enumerations.size(); ++i) {
        EXPECT_EQ(enumerations[i].args[0], i) << "indices go up from 0 without a gap";
        EXPECT_EQ(enumerations[i].args[1], 16384u);  // the longest name a value can have
        EXPECT_EQ(enumerations[i].args[2], 200u);    // data buffer length
        EXPECT_EQ(enumerations[i].args[3], 0u);      // no reserved argument
    }
    if (GetParam().keyPresent && GetParam().listed) {
        // Enumeration goes through every value and stops at the end.
        EXPECT_EQ(enumerations.size(), GetParam().values.size() + 1);
        EXPECT_EQ(enumerations.back().result, static_cast<std::uint64_t>(ERROR_NO_MORE_ITEMS));
    } else {
        EXPECT_TRUE(enumerations.empty());
    }
    EXPECT_EQ(fake::CountCalls("RegCloseKey"), GetParam().keyPresent ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Registry, ComPortListTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
