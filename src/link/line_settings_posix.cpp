/*
 * Prepares a termios for a raw 8-bit line. SpeedConstant turns a numeric baud rate into the
 * system's constant, which ApplyBinaryLineSettings then takes as its speed. Both work on values
 * alone: the settings reach a port only when the caller applies the structure.
 */
#include "link/line_settings_posix.h"

#include <algorithm>
#include <iterator>

namespace {

struct SpeedEntry {
    std::uint32_t baudRate;
    speed_t speed;
};

// Every rate with a constant; the ones above 230400 where the system has them.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},
#ifdef B460800
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
};

}  // namespace

speed_t SpeedConstant(std::uint32_t baudRate) {
    const SpeedEntry* const end = std::end(kSpeeds);
    const SpeedEntry* const found =
        std::find_if(std::begin(kSpeeds), end,
                     [baudRate](const SpeedEntry& entry) { return entry.baudRate == baudRate; });
    // B0 stands for a rate not in the table. As a line speed it means hang up, so test for it
    // before passing the result on.
    return found != end ? found->speed : B0;
}

bool ApplyBinaryLineSettings(termios& line, speed_t speed) {
    // Frames are binary: with IXON left on, a 0x13 in a reply would be swallowed as flow control,
    // and ICRNL would turn 0x0D into 0x0A.
    line.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF | IXANY | INPCK);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    // Both zero: a read returns at once with whatever is queued, so any waiting has to be done
    // outside read.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return cfsetispeed(&line, speed) == 0 && cfsetospeed(&line, speed) == 0;
}
