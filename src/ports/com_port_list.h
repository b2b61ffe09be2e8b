// The COM port numbers that the system lists in its serial device table.
#pragma once

// The contract of TORVIQ_GetCOMList (see include/torviq_dll.h): each port
// once, in first-seen order, at most 255 entries; a null ports asks only
// for the number; a null count writes nothing. Always returns 1.
int ListComPorts(int* count, unsigned char* ports);
