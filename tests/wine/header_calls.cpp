// The C program of header_calls.c, built as C++: the header must declare
// the exports with C linkage for C++ callers too.
#include "header_calls.c"
