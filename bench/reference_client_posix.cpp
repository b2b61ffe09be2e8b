// ReferenceClient over the plain C client, on the device path that the
// library's port mapping gives COM<port>.
#include "reference_client_posix.h"

#include "reference_client.h"
#include "serial/terminal_device_posix.h"

ReferenceClient::ReferenceClient(int port, int baudRate)
    : fd_(ReferenceOpen(PortDevicePath(port).c_str(), baudRate)) {}

ReferenceClient::~ReferenceClient() {
    if (IsOpen()) ReferenceClose(fd_);
}

bool ReferenceClient::IsOpen() const {
    return fd_ >= 0;
}

bool ReferenceClient::Exchange(const std::vector<std::uint8_t>& request, int replyLength) {
    return ReferenceExchange(fd_, request.data(), static_cast<int>(request.size()), reply_,
                             replyLength) == 1;
}
