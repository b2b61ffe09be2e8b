// The output speed set on a terminal line, in bits per second.
#ifndef TORVIQ_WINE_HOST_LINE_SPEED_H
#define TORVIQ_WINE_HOST_LINE_SPEED_H

// Reads the speed of the terminal `fd` as a number rather than a B* code,
// so any rate reads back as set. Returns 0 when it cannot be read.
long LineSpeedOf(int fd);

#endif  // TORVIQ_WINE_HOST_LINE_SPEED_H
