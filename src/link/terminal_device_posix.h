// How a terminal device is opened on a POSIX system. Shared by the POSIX
// serial link and the POSIX port list.
#pragma once

// Opens path for reading and writing without making it the controlling
// terminal and without waiting for a carrier. Returns the descriptor, never
// one of the standard streams', when path is a character device that is a
// terminal, otherwise -1 with errno set
// (ENOENT for an empty path; EBUSY: held for exclusive use; ENOTTY: not a
// terminal).
int OpenTerminal(const char* path);
