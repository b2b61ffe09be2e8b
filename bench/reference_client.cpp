/*
 * Talks to a serial port directly through the Win32 calls, judging a reply by its byte count
 * alone. The constructor sets the port's time-outs to suit the chosen Wait, and Exchange later
 * takes the matching read path, so the two must agree.
 */
#include "reference_client.h"

#include <cstdio>

#include "bench_clock.h"

namespace {
constexpr DWORD kReadTimeoutMs = 1000;
}

ReferenceClient::ReferenceClient(int port, int baudRate, Wait wait) : wait_(wait) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
    port_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) return;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port_, &dcb);
    // The remaining fields keep the values GetCommState read from the port.
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(port_, &dcb);
    COMMTIMEOUTS timeouts = {};
    if (wait_ == Wait::kSpinning) {
        // With both total time-outs left at 0, MAXDWORD makes ReadFile return without waiting.
        timeouts.ReadIntervalTimeout = MAXDWORD;  // a read of what is queued returns at once
    } else {
        timeouts.ReadTotalTimeoutConstant = kReadTimeoutMs;
    }
    timeouts.WriteTotalTimeoutConstant = 1000;
    SetCommTimeouts(port_, &timeouts);
    // Bytes left over from earlier use would otherwise count towards the first reply.
    PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

bool ReferenceClient::IsOpen() const {
    return port_ != INVALID_HANDLE_VALUE;
}

ReferenceClient::~ReferenceClient() {
    if (IsOpen()) CloseHandle(port_);
}

// The port must be open, and replyLength must fit the 256 bytes of reply_.
bool ReferenceClient::Exchange(const std::vector<std::uint8_t>& request, int replyLength) {
    DWORD count = 0;
    if (!WriteFile(port_, request.data(), static_cast<DWORD>(request.size()), &count, nullptr)) {
        return false;
    }
    if (wait_ == Wait::kSpinning) return SpinForReply(replyLength);
    DWORD got = 0;
    while (got < static_cast<DWORD>(replyLength)) {
        // A read that times out succeeds with a count of 0, so both results are tested. After a
        // partial read the next one gets a fresh time-out.
        if (!ReadFile(port_, reply_ + got, replyLength - got, &count, nullptr) || count == 0) {
            return false;
        }
        got += count;
    }
    return true;
}

// One start time covers the whole reply, and the limit is checked only while the queue is empty.
bool ReferenceClient::SpinForReply(int replyLength) {
    const double start = NowMs();
    DWORD got = 0;
    while (got < static_cast<DWORD>(replyLength)) {
        DWORD errors = 0;
        COMSTAT status = {};
        if (!ClearCommError(port_, &errors, &status)) return false;
        // Under Wine a read on an empty queue waits for data: read only
        // what is queued.
        const DWORD missing = static_cast<DWORD>(replyLength) - got;
        // Never reads past this reply: with 15 bytes wanted, 10 received and 8 queued, it takes 5.
        const DWORD queued = status.cbInQue < missing ? status.cbInQue : missing;
        DWORD count = 0;
        if (queued > 0) {
            if (!ReadFile(port_, reply_ + got, queued, &count, nullptr)) return false;
            got += count;
        } else if (NowMs() - start > kReadTimeoutMs) {
            return false;
        }
    }
    return true;
}
