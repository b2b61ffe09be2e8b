// The line settings of a binary request/reply line, applied over what a
// port reports, whatever program configured it last.
#pragma once

#include "platform/win32.h"

// Sets the speed, 8 data bits, no parity and one stop bit, and turns off
// everything that would change or hold back bytes of a binary frame:
// parity checking, XON/XOFF in either direction, CTS and DSR output flow
// control, DSR sensitivity, error and null character replacement, abort on
// error; binary mode on. The DTR and RTS control modes stay as the port has
// them: adapters for two-wire lines may use RTS to switch the direction.
void ApplyBinaryLineSettings(DCB& dcb, DWORD baudRate);
