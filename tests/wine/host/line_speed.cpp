#include "line_speed.h"

// The kernel's termios2 carries the speed as a number; its header clashes
// with <termios.h>, so it is used only in this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

long LineSpeedOf(int fd) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
    return static_cast<long>(settings.c_ospeed);
}
