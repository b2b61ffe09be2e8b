/* The reference client on POSIX: what a user might write by hand in C
 * without the library. It opens the port for blocking I/O, writes the
 * request and takes the reply with one blocking read of its length. */
#ifndef TORVIQ_BENCH_REFERENCE_CLIENT_POSIX_H
#define TORVIQ_BENCH_REFERENCE_CLIENT_POSIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens path raw at baudRate, 8N1; returns the descriptor or -1. */
int ReferenceOpen(const char* path, int baudRate);
/* Sends the request and reads replyLength (at most 255) bytes into reply;
 * returns 1 when all came within a second of quiet line, else 0. */
int ReferenceExchange(int fd, const uint8_t* request, int requestLength, uint8_t* reply,
                      int replyLength);
void ReferenceClose(int fd);

#ifdef __cplusplus
}
#endif

#endif /* TORVIQ_BENCH_REFERENCE_CLIENT_POSIX_H */
