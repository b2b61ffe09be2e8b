// The library's only door to the Win32 API. On Windows it is <windows.h>;
// elsewhere it is the project's own stand-in, which declares just the subset
// the library calls so that the same sources build and run natively against
// a test double of the platform.
#pragma once

#if defined(_WIN32)
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // slim reader/writer locks
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "win32_standin.h"
#endif
