#include "serial/serial_link.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kQueueSize = 10000;
constexpr DWORD kWriteWaitMs = 1000;
constexpr DWORD kReadWaitMs = 2000;
constexpr DWORD kWriteTotalTimeoutMs = 5000;
constexpr DWORD kDcbLength = 28;

}  // namespace

CSerialLink::CSerialLink() : portHandle(nullptr), isOpen(0) {
    std::memset(&readOverlapped, 0, sizeof readOverlapped);
    std::memset(&writeOverlapped, 0, sizeof writeOverlapped);
}

CSerialLink::~CSerialLink() {
    ClosePort();
}

int CSerialLink::OpenPort(int portNumber, DWORD baudRate) {
    if (isOpen == 1) return 1;

    // The device-namespace form opens COM10 and above too; the plain "COMn"
    // form only reaches COM1 to COM9.
    char deviceName[32];
    std::snprintf(deviceName, sizeof deviceName, "\\\\.\\COM%d", portNumber);
    portHandle = CreateFileA(deviceName, GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (portHandle == INVALID_HANDLE_VALUE) {
        portHandle = nullptr;
        return 0;
    }

    std::memset(&readOverlapped, 0, sizeof readOverlapped);
    std::memset(&writeOverlapped, 0, sizeof writeOverlapped);

    // A read returns at once with what is queued, even nothing.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTotalTimeoutMs;
    SetCommTimeouts(portHandle, &timeouts);

    readOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    writeOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    // Keep every line setting the port reports except speed and framing.
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = kDcbLength;
    GetCommState(portHandle, &dcb);
    dcb.BaudRate = baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;

    const bool stateSet = SetCommState(portHandle, &dcb) != 0;
    const bool queuesSet = stateSet && SetupComm(portHandle, kQueueSize, kQueueSize) != 0;
    if (stateSet && queuesSet && readOverlapped.hEvent != nullptr &&
        writeOverlapped.hEvent != nullptr) {
        isOpen = 1;
        return 1;
    }

    if (readOverlapped.hEvent != nullptr) CloseHandle(readOverlapped.hEvent);
    if (writeOverlapped.hEvent != nullptr) CloseHandle(writeOverlapped.hEvent);
    CloseHandle(portHandle);
    return 0;
}

int CSerialLink::ClosePort() {
    if (!IsUsable()) return 1;
    if (readOverlapped.hEvent != nullptr) CloseHandle(readOverlapped.hEvent);
    if (writeOverlapped.hEvent != nullptr) CloseHandle(writeOverlapped.hEvent);
    CloseHandle(portHandle);
    isOpen = 0;
    portHandle = nullptr;
    return 1;
}

DWORD CSerialLink::CancelPending(OVERLAPPED* overlapped) {
    CancelIoEx(portHandle, overlapped);
    DWORD transferred = 0;
    // Waiting here returns as soon as the cancelled operation has ended; if it
    // completed just before the cancel, its count is still valid.
    if (!GetOverlappedResult(portHandle, overlapped, &transferred, TRUE)) return 0;
    return transferred;
}

int CSerialLink::PutByte(BYTE outByte) {
    DWORD written = 0;
    if (WriteFile(portHandle, &outByte, 1, &written, &writeOverlapped)) return 1;
    if (GetLastError() != static_cast<DWORD>(ERROR_IO_PENDING)) return 1;  // dropped, unreported
    if (WaitForSingleObject(writeOverlapped.hEvent, kWriteWaitMs) != WAIT_OBJECT_0) {
        // outByte lives on this frame: the write must not outlive the call.
        CancelPending(&writeOverlapped);
    }
    return 1;
}

int CSerialLink::SendBytes(const BYTE* bytes, int count) {
    if (!IsUsable() || count <= 0) return 0;
    for (int i = 0; i < count; ++i) PutByte(bytes[i]);
    return count;
}

int CSerialLink::BytesWaiting() {
    if (!IsUsable()) return 0;
    DWORD errors = 0;
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    if (!ClearCommError(portHandle, &errors, &status)) return 0;
    return static_cast<int>(status.cbInQue);
}

int CSerialLink::ReadBytes(BYTE* buffer, int maxCount) {
    const int queued = BytesWaiting();
    if (queued <= 0) return 0;
    const int wanted = maxCount >= queued ? queued : maxCount;
    if (wanted <= 0) return 0;

    DWORD received = 0;
    if (ReadFile(portHandle, buffer, static_cast<DWORD>(wanted), &received, &readOverlapped)) {
        return static_cast<int>(received);
    }
    if (GetLastError() != static_cast<DWORD>(ERROR_IO_PENDING)) return 0;
    if (WaitForSingleObject(readOverlapped.hEvent, kReadWaitMs) == WAIT_OBJECT_0) {
        received = 0;
        GetOverlappedResult(portHandle, &readOverlapped, &received, FALSE);
        return static_cast<int>(received);
    }
    // The caller's buffer must not be written after this call returns.
    return static_cast<int>(CancelPending(&readOverlapped));
}
