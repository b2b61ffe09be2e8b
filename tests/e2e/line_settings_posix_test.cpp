// A line left by another program with flow control, parity checking, line
// editing or character translation on: the shared library still exchanges
// frames whose replies hold 0x11 and 0x13, the XON and XOFF characters. Each
// case sets its flags through termios on the simulator's pty before
// TORVIQ_InitDevice, as a terminal program would leave them; a pty keeps
// them for the next opener. The POSIX half of line_settings_win32_test.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "simulated_line.h"
#include "xon_xoff_replies.h"

namespace e2e {
namespace {

std::string LinePath() {
    const char* path =
        std::getenv(("TORVIQ_COM" + std::to_string(simulator_line::ComPort())).c_str());
    return path != nullptr ? path : "";
}

// Opens the line by itself, lets `edit` change its settings and closes it
// again; the settings stay with the pty.
void LeaveLineWith(void (*edit)(termios&)) {
    const int fd = open(LinePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "cannot open " << LinePath();
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    edit(settings);
    EXPECT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
    close(fd);
}

struct LeftSetting {
    const char* what;
    void (*edit)(termios&);
};
void PrintTo(const LeftSetting& setting, std::ostream* os) {
    *os << setting.what;
}

const LeftSetting kLeftSettings[] = {
    {"XonXoffOutput", [](termios& t) { t.c_iflag |= IXON; }},
    {"XonXoffInput", [](termios& t) { t.c_iflag |= IXOFF; }},
    {"XonXoffBothWays", [](termios& t) { t.c_iflag |= IXON | IXOFF | IXANY; }},
    {"ParityChecking",
     [](termios& t) {
         t.c_iflag |= INPCK | PARMRK;
         t.c_cflag |= PARENB;
     }},
    {"RtsCtsFlow", [](termios& t) { t.c_cflag |= CRTSCTS; }},
    {"CarrierWait", [](termios& t) { t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL); }},
    {"CharacterTranslation",
     [](termios& t) {
         t.c_iflag |= ICRNL | INLCR | IGNCR | ISTRIP;
         t.c_oflag |= OPOST | ONLCR;
     }},
    {"LineEditing", [](termios& t) { t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN; }},
};

// The pty as a plain binary line again, for whatever runs next on it.
void ClearLeftSettings(termios& t) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL;
}

class LineLeftByAnotherProgram : public SimulatedLine,
                                 public ::testing::WithParamInterface<LeftSetting> {
protected:
    void SetUp() override {
        LeaveLineWith(GetParam().edit);
        SimulatedLine::SetUp();
    }
    void TearDown() override {
        SimulatedLine::TearDown();
        LeaveLineWith(ClearLeftSettings);
    }
};

TEST_P(LineLeftByAnotherProgram, RepliesHoldingXonAndXoffArriveWhole) {
    ExpectRepliesHoldingXonAndXoffWhole(device_);
}

INSTANTIATE_TEST_SUITE_P(Settings, LineLeftByAnotherProgram, ::testing::ValuesIn(kLeftSettings),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace e2e
