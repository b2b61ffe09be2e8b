// The version record of the built DLL, read back with the version API.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// One expected entry of the string table: the name ends the query path and the value is compared
// whole. Both point at literals, so copying an entry into a test parameter is cheap and never
// leaves a dangling pointer.
struct VersionString {
    const char* name;
    const char* value;
};

// googletest prints a parameter through this operator, so a failing case is reported as, say,
// FileVersion instead of the raw bytes of two pointers.
std::ostream& operator<<(std::ostream& out, const VersionString& entry) {
    return out << entry.name;
}

const VersionString kStrings[] = {
    {"FileDescription", "torviq_dll DLL"},
    {"FileVersion", "1, 0, 0, 1"},
    {"InternalName", "torviq_dll"},
    {"OriginalFilename", "torviq_dll.DLL"},
    {"ProductName", "torviq_dll Dynamic Link Library"},
    {"ProductVersion", "1, 0, 0, 1"},
};

// The record of torviq_dll.dll, loaded from the file the process uses.
class VersionRecordTest : public testing::Test {
protected:
    // The module is loaded just to learn which file the loader picked. The path is copied into a
    // local buffer, so the module can be released before the version calls, which read the file by
    // its path.
    void SetUp() override {
        HMODULE module = LoadLibraryA("torviq_dll.dll");
        ASSERT_NE(module, nullptr) << "LoadLibraryA failed, error " << GetLastError();
        char path[MAX_PATH] = {};
        ASSERT_NE(GetModuleFileNameA(module, path, MAX_PATH), 0u);
        FreeLibrary(module);

        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
        ASSERT_NE(size, 0u) << path << " has no version record, error " << GetLastError();
        record_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, record_.data()));
    }

    // The value at `subBlock`, or null with its length 0 when absent.
    const void* Query(const std::string& subBlock, UINT* length) {
        // The pointer handed back lies inside record_, so it holds only while that buffer is
        // neither resized nor destroyed.
        void* value = nullptr;
        *length = 0;
        if (!VerQueryValueA(record_.data(), subBlock.c_str(), &value, length)) return nullptr;
        return value;
    }

    std::vector<char> record_;
};

TEST_F(VersionRecordTest, FileAndProductVersionAreOneZeroZeroOne) {
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query("\\", &length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first: MAKELONG(0, 1) is 0x00010000, major 1 in the high word
    // and minor 0 in the low one.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));  // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(1, 0));  // .0.1
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionRecordTest, TheOnlyTranslationIsChineseSimplifiedInUnicode) {
    UINT length = 0;
    const auto* translation =
        static_cast<const WORD*>(Query("\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    // Each translation is a pair of words, language then code page, so a length of exactly 4 bytes
    // proves that there is one pair and no second.
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 0x04B0);
}

class VersionStringTest : public VersionRecordTest,
                          public testing::WithParamInterface<VersionString> {};

TEST_P(VersionStringTest, StandsInTheStringTableOfLanguage0804) {
    UINT length = 0;
    // The table's key is the translation pair in hex, 0804 followed by 04b0, and has to agree with
    // the two words checked above.
    const std::string subBlock = std::string("\\StringFileInfo\\080404b0\\") + GetParam().name;
    const auto* value = static_cast<const char*>(Query(subBlock, &length));
    ASSERT_NE(value, nullptr) << subBlock << " is missing";
    EXPECT_STREQ(value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(AllStrings, VersionStringTest, testing::ValuesIn(kStrings));

}  // namespace
