// The COM port numbers that the system lists in its serial device table.
#pragma once

// Writes one byte per listed port into ports and their number into *count;
// when the table cannot be opened or the platform is not NT, writes neither.
// Always returns 1.
int ListComPorts(int* count, unsigned char* ports);
