// A port left by another program with flow control, parity checking or
// character replacement on: the DLL still exchanges frames whose replies
// hold 0x11 and 0x13, the XON and XOFF characters. Each case sets one flag
// through the Win32 API before TORVIQ_InitDevice, as a terminal program
// would leave it, then talks to modules 0x11 and 0x13, whose address byte
// (and more) in every reply is such a character.
#include <windows.h>

#include <cstdio>
#include <string>

#include "simulated_line.h"
#include "xon_xoff_replies.h"

namespace e2e {
namespace {

std::string DeviceName() {
    return "\\\\.\\COM" + std::to_string(ComPort());
}

// Opens the port by itself, lets `edit` change its settings and closes it
// again; the settings stay with the port. Returns the settings the port
// reports afterwards.
DCB LeavePortWith(void (*edit)(DCB&)) {
    DCB reported{};
    reported.DCBlength = sizeof reported;
    HANDLE port = CreateFileA(DeviceName().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(port, INVALID_HANDLE_VALUE) << "cannot open " << DeviceName();
    if (port == INVALID_HANDLE_VALUE) return reported;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(port, &dcb));
    edit(dcb);
    EXPECT_TRUE(SetCommState(port, &dcb)) << "error " << GetLastError();
    EXPECT_TRUE(GetCommState(port, &reported));
    CloseHandle(port);
    return reported;
}

struct LeftSetting {
    const char* what;
    void (*edit)(DCB&);
    // Whether the port reports the flag back, i.e. whether the platform
    // keeps it at all.
    bool (*reported)(const DCB&);
};
void PrintTo(const LeftSetting& setting, std::ostream* os) {
    *os << setting.what;
}

const LeftSetting kLeftSettings[] = {
    {"XonXoffOutput", [](DCB& d) { d.fOutX = 1; }, [](const DCB& d) { return d.fOutX == 1; }},
    {"XonXoffInput", [](DCB& d) { d.fInX = 1; }, [](const DCB& d) { return d.fInX == 1; }},
    {"XonXoffBothWays", [](DCB& d) { d.fOutX = d.fInX = 1; },
     [](const DCB& d) { return d.fOutX == 1 && d.fInX == 1; }},
    {"ParityChecking", [](DCB& d) { d.fParity = 1; }, [](const DCB& d) { return d.fParity == 1; }},
    {"CtsOutputFlow", [](DCB& d) { d.fOutxCtsFlow = 1; },
     [](const DCB& d) { return d.fOutxCtsFlow == 1; }},
    {"DsrOutputFlow", [](DCB& d) { d.fOutxDsrFlow = 1; },
     [](const DCB& d) { return d.fOutxDsrFlow == 1; }},
    {"DsrSensitivity", [](DCB& d) { d.fDsrSensitivity = 1; },
     [](const DCB& d) { return d.fDsrSensitivity == 1; }},
    {"ErrorCharacter",
     [](DCB& d) {
         d.fErrorChar = 1;
         d.ErrorChar = '?';
     },
     [](const DCB& d) { return d.fErrorChar == 1; }},
    {"NullStripping", [](DCB& d) { d.fNull = 1; }, [](const DCB& d) { return d.fNull == 1; }},
    {"AbortOnError", [](DCB& d) { d.fAbortOnError = 1; },
     [](const DCB& d) { return d.fAbortOnError == 1; }},
    {"NotBinary", [](DCB& d) { d.fBinary = 0; }, [](const DCB& d) { return d.fBinary == 0; }},
};

// The port as a plain binary line again, for whatever runs next on it.
void ClearLeftSettings(DCB& d) {
    d.fBinary = 1;
    d.fParity = 0;
    d.fOutX = d.fInX = 0;
    d.fOutxCtsFlow = d.fOutxDsrFlow = 0;
    d.fDsrSensitivity = 0;
    d.fErrorChar = d.fNull = 0;
    d.fAbortOnError = 0;
}

class LineLeftByAnotherProgram : public SimulatedLine,
                                 public ::testing::WithParamInterface<LeftSetting> {
protected:
    void SetUp() override {
        const DCB left = LeavePortWith(GetParam().edit);
        if (!GetParam().reported(left)) {
            std::printf("note: the platform does not keep %s on this port\n", GetParam().what);
        }
        SimulatedLine::SetUp();
    }
    void TearDown() override {
        SimulatedLine::TearDown();
        LeavePortWith(ClearLeftSettings);
    }
};

TEST_P(LineLeftByAnotherProgram, RepliesHoldingXonAndXoffArriveWhole) {
    ExpectRepliesHoldingXonAndXoffWhole(device_);
}

INSTANTIATE_TEST_SUITE_P(Settings, LineLeftByAnotherProgram, ::testing::ValuesIn(kLeftSettings),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace e2e
