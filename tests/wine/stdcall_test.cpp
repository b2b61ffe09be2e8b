// Every export called the way a __stdcall caller calls it, through the
// address GetProcAddress gives, with the stack pointer compared before and
// after: the callee must remove exactly its own arguments. The calls use
// handle 0, a device whose port never opened, and values no export reads, so
// that no I/O is needed.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "export_table.h"
#include "torviq_dll.h"

namespace {

struct StdcallOutcome {
    uint32_t result;
    int32_t stackShift;  // bytes the stack pointer moved across the call
};

// Pushes the arguments last to first, calls `function` and reads the stack
// pointer again before restoring it, so that a callee removing too few or
// too many bytes shows as a shift instead of corrupting this frame.
StdcallOutcome CallAsStdcall(FARPROC function, const std::vector<uint32_t>& arguments) {
    uint32_t result;
    uint32_t before;
    uint32_t after;
    const uint32_t* argumentPointer = arguments.data();
    uint32_t remaining = static_cast<uint32_t>(arguments.size());
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=&S"(before), "=&D"(after), "+d"(argumentPointer), "+c"(remaining)
        : "b"(function)
        : "memory", "cc");
    return {result, static_cast<int32_t>(after - before)};
}

uint32_t Word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

class StdcallTest : public testing::TestWithParam<ExpectedExport> {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("torviq_dll.dll");
        ASSERT_NE(module_, nullptr) << "LoadLibraryA failed, error " << GetLastError();
        function_ = GetProcAddress(module_, GetParam().name);
        ASSERT_NE(function_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // Argument words for one call: `device` as the handle where the export
    // takes one, the test's own buffers for every pointer argument, and
    // recognisable junk for the power-on exports, which read nothing.
    std::vector<uint32_t> ArgumentsFor(uint32_t device) {
        switch (GetParam().ordinal) {
            case 1:
                return {7};  // CreateDevice: a port number
            case 2:
                return {device, 9600, 0, 100};
            case 3:
                return {device, 1, Word(values_), 0, 0, 3};
            case 4:
                return {device};
            case 5:
                return {device, 1, Word(&info_)};
            case 6:
                return {device, 1, Word(&info_)};
            case 7:
                return {device, 1, 1000, 0};
            case 8:
                return {device, 1, Word(values_), 0};
            case 9:
            case 10:
            case 11:
                return {device, 1, Word(states_)};
            case 12:
                return {Word(&count_), Word(ports_)};
            default:
                return std::vector<uint32_t>(GetParam().argumentCount, 0xDEADBEEFu);
        }
    }

    HMODULE module_ = nullptr;
    FARPROC function_ = nullptr;
    int values_[8] = {};
    DeviceInfo info_{};
    LineStates states_{};
    int count_ = 0;
    unsigned char ports_[256] = {};
};

TEST_P(StdcallTest, RemovesItsArgumentsWithHandleZero) {
    const ExpectedExport& entry = GetParam();
    const std::vector<uint32_t> arguments = ArgumentsFor(0);
    ASSERT_EQ(arguments.size(), static_cast<size_t>(entry.argumentCount));

    const StdcallOutcome outcome = CallAsStdcall(function_, arguments);

    EXPECT_EQ(outcome.stackShift, 0);
    switch (entry.ordinal) {
        case 1:  // a new device for port 7; nothing is opened
            EXPECT_NE(outcome.result, 0u);
            EXPECT_EQ(TORVIQ_ReleaseDevice(reinterpret_cast<TORVIQ_HANDLE>(outcome.result)), 1);
            break;
        case 4:   // ReleaseDevice(0)
        case 12:  // GetCOMList
        case 13:
        case 14:
        case 15:
        case 16:
            EXPECT_EQ(outcome.result, 1u);
            break;
        default:
            EXPECT_EQ(outcome.result, 0u) << "handle 0 must be refused with 0";
    }
}

TEST_P(StdcallTest, RemovesItsArgumentsWithADeviceWhosePortNeverOpened) {
    const ExpectedExport& entry = GetParam();
    if (entry.ordinal == 1 || entry.ordinal >= 12) GTEST_SKIP() << "takes no device";
    // COM port 254 does not exist in the test prefix.
    TORVIQ_HANDLE device = TORVIQ_CreateDevice(254);
    ASSERT_NE(device, nullptr);

    const StdcallOutcome outcome = CallAsStdcall(function_, ArgumentsFor(Word(device)));

    EXPECT_EQ(outcome.stackShift, 0);
    switch (entry.ordinal) {
        case 2:
            EXPECT_EQ(outcome.result, 0u) << "no such port";
            break;
        case 4:
            EXPECT_EQ(outcome.result, 1u);
            break;  // released: do not release again
        default:
            EXPECT_EQ(static_cast<int>(outcome.result), RESULT_NO_REPLY)
                << "nothing can be written or received";
    }
    if (entry.ordinal != 4) {
        EXPECT_EQ(TORVIQ_ReleaseDevice(device), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(AllExports, StdcallTest, testing::ValuesIn(kExports));

}  // namespace
