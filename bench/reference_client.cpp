#include "reference_client.h"

#include <cstdio>

ReferenceClient::ReferenceClient(int port, int baudRate) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
    port_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) return;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port_, &dcb);
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(port_, &dcb);
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadTotalTimeoutConstant = 1000;
    timeouts.WriteTotalTimeoutConstant = 1000;
    SetCommTimeouts(port_, &timeouts);
    PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

bool ReferenceClient::IsOpen() const {
    return port_ != INVALID_HANDLE_VALUE;
}

ReferenceClient::~ReferenceClient() {
    if (IsOpen()) CloseHandle(port_);
}

bool ReferenceClient::Exchange(const std::vector<std::uint8_t>& request, int replyLength) {
    DWORD count = 0;
    if (!WriteFile(port_, request.data(), static_cast<DWORD>(request.size()), &count, nullptr)) {
        return false;
    }
    DWORD got = 0;
    while (got < static_cast<DWORD>(replyLength)) {
        if (!ReadFile(port_, reply_ + got, replyLength - got, &count, nullptr) || count == 0) {
            return false;
        }
        got += count;
    }
    return true;
}
