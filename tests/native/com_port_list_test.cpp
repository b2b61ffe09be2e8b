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
    value.data.resize(201, ' ');
    return value;
}

// A value name that needs 201 characters with its terminating zero.
fake::RegistryValue LongName() {
    fake::RegistryValue value = Port("COM6");
    value.name = std::string(200, 'N');
    return value;
}

// The longest name (199 characters and its zero) and data (200 bytes) that
// the buffers take.
fake::RegistryValue LongestThatFits() {
    fake::RegistryValue value = Port("COM8");
    value.name = std::string(199, 'F');
    value.data.resize(200, 0);
    return value;
}

fake::RegistryValue Unterminated(const std::string& text) {
    fake::RegistryValue value = Port(text);
    value.data.pop_back();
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
    {"TooLongForTheBuffersIsSkipped",
     {LongName(), Oversized(), Port("COM2"), Oversized(), Port("COM3"), LongName()},
     true,
     2,
     false,
     true,
     {2, 3}},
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
    {"PlatformOneListsNothing", {Port("COM1")}, true, 1, false, false},
    {"FailedVersionQueryListsNothing", {Port("COM1")}, true, 2, true, false},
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

    const std::vector<fake::Call> versions = fake::CallsTo("GetVersionExA");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_THAT(versions[0].args, ElementsAre(148u));

    const std::vector<fake::Call> opens = fake::CallsTo("RegOpenKeyExA");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].handle, reinterpret_cast<HANDLE>(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(opens[0].text, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
    EXPECT_THAT(opens[0].args, ElementsAre(0u, KEY_READ));

    const std::vector<fake::Call> enumerations = fake::CallsTo("RegEnumValueA");
    for (std::size_t i = 0; i < enumerations.size(); ++i) {
        EXPECT_EQ(enumerations[i].args[0], i) << "indices go up from 0 without a gap";
        EXPECT_EQ(enumerations[i].args[1], 200u);  // name buffer length
        EXPECT_EQ(enumerations[i].args[2], 200u);  // data buffer length
        EXPECT_EQ(enumerations[i].args[3], 0u);    // no reserved argument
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
