// CSerialLink: one COM port opened for overlapped I/O. It only moves bytes:
// it writes them one at a time, reports how many received bytes the driver
// holds and reads those that are already queued. It never waits for input;
// waiting for a reply is left to the caller's polling.
#pragma once

#include "platform/win32.h"

class CSerialLink {
public:
    CSerialLink();
    ~CSerialLink();

    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    // Opens COM<portNumber> exclusively at baudRate, 8N1. Returns 1 when the
    // link is open afterwards (also when it already was, unchanged), else 0
    // with everything acquired released again.
    int OpenPort(int portNumber, DWORD baudRate);
    // Closes the events and the port of an open link. Always returns 1.
    int ClosePort();
    // Writes count bytes, one write per byte. Returns count on an open link
    // when count > 0, else 0; a byte that fails to go out is not reported.
    int SendBytes(const BYTE* bytes, int count);
    // Number of received bytes queued by the driver; 0 on a closed link.
    int BytesWaiting();
    // Moves at most maxCount already-queued bytes into buffer; returns how many.
    int ReadBytes(BYTE* buffer, int maxCount);

private:
    int PutByte(BYTE outByte);
    bool IsUsable() const { return isOpen == 1 && portHandle != nullptr; }
    // Ends an operation still under way on `overlapped` so that the platform
    // no longer touches its buffer once the owning call returns. Returns the
    // bytes it transferred if it completed after all, else 0.
    DWORD CancelPending(OVERLAPPED* overlapped);

    HANDLE portHandle;
    OVERLAPPED readOverlapped;
    OVERLAPPED writeOverlapped;
    int isOpen;
};
