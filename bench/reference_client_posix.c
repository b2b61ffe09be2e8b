/* A plain blocking client: one write of the request, then read() with
 * VMIN set to the reply's length, so that the kernel wakes the reader only
 * once the whole reply is in (VTIME: give up after 1 s of quiet line). */
#define _DEFAULT_SOURCE /* cfmakeraw */
#include "reference_client_posix.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static speed_t Speed(int baudRate) {
    switch (baudRate) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

int ReferenceOpen(const char* path, int baudRate) {
    const speed_t speed = Speed(baudRate);
    if (speed == B0) return -1;
    const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct termios line;
    if (tcgetattr(fd, &line) != 0) {
        close(fd);
        return -1;
    }
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&line, speed);
    cfsetospeed(&line, speed);
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        close(fd);
        return -1;
    }
    tcflush(fd, TCIFLUSH);
    return fd;
}

int ReferenceExchange(int fd, const uint8_t* request, int requestLength, uint8_t* reply,
                      int replyLength) {
    struct termios line;
    if (tcgetattr(fd, &line) != 0) return 0;
    if (line.c_cc[VMIN] != replyLength) {
        line.c_cc[VMIN] = (cc_t)replyLength;
        line.c_cc[VTIME] = 10;
        if (tcsetattr(fd, TCSANOW, &line) != 0) return 0;
    }
    if (write(fd, request, (size_t)requestLength) != requestLength) return 0;
    int got = 0;
    while (got < replyLength) {
        const ssize_t n = read(fd, reply + got, (size_t)(replyLength - got));
        if (n <= 0) return 0;
        got += (int)n;
    }
    return 1;
}

void ReferenceClose(int fd) {
    close(fd);
}
