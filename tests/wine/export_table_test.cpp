// The export directory of the built DLL, read in-process from the loaded
// module and through GetProcAddress by name and by ordinal.
#include "export_table.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Loads the DLL for each test and finds its export directory by walking the PE headers of the
// mapped image. The tests then compare that directory, and what GetProcAddress returns, with
// kExports.
class ExportDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("torviq_dll.dll");
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // is why TearDown checks module_ for null.
        ASSERT_NE(module_, nullptr) << "LoadLibraryA failed, error " << GetLastError();
        base_ = reinterpret_cast<const BYTE*>(module_);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base_ + dos->e_lfanew);
        ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
        entry_ = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        ASSERT_NE(entry_.VirtualAddress, 0u) << "the DLL has no export directory";
        directory_ = At<IMAGE_EXPORT_DIRECTORY>(entry_.VirtualAddress);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // Turns an RVA into a pointer by adding the load address. This works because the loader has
    // mapped the sections at their RVAs; offsets in the file on disk can differ.
    template <typename T>
    const T* At(DWORD rva) const {
        return reinterpret_cast<const T*>(base_ + rva);
    }

    // Exported name -> ordinal, from the name table of the directory.
    std::map<std::string, unsigned> NamedOrdinals() const {
        const DWORD* names = At<DWORD>(directory_->AddressOfNames);
        const WORD* indexes = At<WORD>(directory_->AddressOfNameOrdinals);
        std::map<std::string, unsigned> result;
        for (DWORD i = 0; i < directory_->NumberOfNames; ++i) {
            // The name-ordinal table holds zero-based slots of the function table, so Base must be
            // added: with Base 1, slot 12 is ordinal 13.
            result[At<char>(names[i])] = directory_->Base + indexes[i];
        }
        return result;
    }

    HMODULE module_ = nullptr;
    const BYTE* base_ = nullptr;
    IMAGE_DATA_DIRECTORY entry_{};
    const IMAGE_EXPORT_DIRECTORY* directory_ = nullptr;
};

TEST_F(ExportDirectoryTest, NamesTheModuleAndHoldsTheTablesExportsNamedFromOrdinalOne) {
    EXPECT_STREQ(At<char>(directory_->Name), "torviq_dll.dll");
    EXPECT_EQ(directory_->Base, 1u);
    // NumberOfFunctions also counts unused slots between ordinals, so 16 with Base 1 means the
    // ordinals span exactly 1 to 16.
    EXPECT_EQ(directory_->NumberOfFunctions, kExportCount);
    EXPECT_EQ(directory_->NumberOfNames, kExportCount);
}

TEST_F(ExportDirectoryTest, EveryNameCarriesItsOrdinalAndNoOtherNameIsExported) {
    std::map<std::string, unsigned> expected;
    for (const ExpectedExport& entry : kExports) expected[entry.name] = entry.ordinal;
    // Comparing whole maps catches a missing name, an extra one and a wrong ordinal alike.
    EXPECT_EQ(NamedOrdinals(), expected);
}

TEST_F(ExportDirectoryTest, NoExportIsForwardedElsewhere) {
    const DWORD* functions = At<DWORD>(directory_->AddressOfFunctions);
    for (DWORD i = 0; i < directory_->NumberOfFunctions; ++i) {
        SCOPED_TRACE("ordinal " + std::to_string(directory_->Base + i));
        // A zero slot marks an ordinal within the range that exports nothing.
        EXPECT_NE(functions[i], 0u);
        // A forwarder's address points into the export directory itself.
        EXPECT_FALSE(functions[i] >= entry_.VirtualAddress &&
                     functions[i] < entry_.VirtualAddress + entry_.Size);
    }
}

class ExportLookupTest : public ExportDirectoryTest,
                         public testing::WithParamInterface<ExpectedExport> {};

TEST_P(ExportLookupTest, NameAndOrdinalResolveToTheDirectoryEntry) {
    const ExpectedExport& entry = GetParam();
    FARPROC byName = GetProcAddress(module_, entry.name);
    // MAKEINTRESOURCEA passes the ordinal as a pointer whose high bits are zero, which
    // GetProcAddress takes as an ordinal rather than a string.
    FARPROC byOrdinal = GetProcAddress(module_, MAKEINTRESOURCEA(entry.ordinal));
    // Without this check, two failed lookups would compare equal below.
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    const DWORD* functions = At<DWORD>(directory_->AddressOfFunctions);
    // The table is indexed by ordinal minus Base and holds RVAs: ordinal 13 is read from slot 12,
    // and base_ is added to match the absolute address.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(byName),
              base_ + functions[entry.ordinal - directory_->Base]);
}

INSTANTIATE_TEST_SUITE_P(AllExports, ExportLookupTest, testing::ValuesIn(kExports));

TEST_F(ExportDirectoryTest, OrdinalsOutsideTheTableResolveToNothing) {
    // 17 is the first ordinal past the table; 0 lies below Base.
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(kExportCount + 1)), nullptr);
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(0)), nullptr);
}

// The spellings of an export's header name other than the one exported:
// plain, _name, name@bytes and _name@bytes.
std::vector<std::string> OtherSpellings(const ExpectedExport& entry) {
    std::string plain = entry.name;
    // Drops the leading underscore and everything from '@' on: in "_TORVIQ_GetPowerOnValueDO@12"
    // the '@' is at index 25, so 24 characters are kept from index 1.
    if (plain[0] == '_') plain = plain.substr(1, plain.find('@') - 1);
    const std::string bytes = "@" + std::to_string(4 * entry.argumentCount);
    std::vector<std::string> spellings;
    for (const std::string& spelling : {plain, "_" + plain, plain + bytes, "_" + plain + bytes}) {
        // Each table name matches one of the four forms, so three remain. This relies on
        // argumentCount agreeing with the decorated suffix, as 3 does with "@12".
        if (spelling != entry.name) spellings.push_back(spelling);
    }
    return spellings;
}

TEST_F(ExportDirectoryTest, NoOtherSpellingOfAnExportedNameResolves) {
    // The decorated exports have no plain alias, and the plain names have
    // no decorated one.
    for (const ExpectedExport& entry : kExports) {
        for (const std::string& spelling : OtherSpellings(entry)) {
            EXPECT_EQ(GetProcAddress(module_, spelling.c_str()), nullptr) << spelling;
        }
    }
}

TEST_F(ExportDirectoryTest, ExportsShareAnAddressExactlyWhenTheyShareAFunction) {
    for (const ExpectedExport& first : kExports) {
        for (const ExpectedExport& second : kExports) {
            if (first.ordinal >= second.ordinal) continue;
            SCOPED_TRACE(std::string(first.name) + " and " + second.name);
            const bool shared = std::string(first.function) == second.function;
            EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(first.ordinal)) ==
                          GetProcAddress(module_, MAKEINTRESOURCEA(second.ordinal)),
                      shared);
        }
    }
}

}  // namespace
