// ReferenceClient over the plain C client, on the device path that the
// library's port mapping gives COM<port>; the spinning client reads the
// same descriptor without blocking.
#include "reference_client_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "bench_clock.h"
#include "ports/port_target.h"
#include "reference_client.h"

namespace {
constexpr double kGiveUpMs = 1000;
}

ReferenceClient::ReferenceClient(int port, int baudRate, Wait wait)
    : wait_(wait), fd_(ReferenceOpen(FindPortTarget(port).address, baudRate)) {
    // Only the spinning client needs O_NONBLOCK, so that read() returns at once when nothing is
    // queued. The flag is added to those already set. If that fails, fd_ goes back to -1, so that
    // IsOpen() is false and the destructor does not close the descriptor a second time.
    if (fd_ >= 0 && wait_ == Wait::kSpinning) {
        const int flags = fcntl(fd_, F_GETFL);
        if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
            ReferenceClose(fd_);
            fd_ = -1;
        }
    }
}

ReferenceClient::~ReferenceClient() {
    if (IsOpen()) ReferenceClose(fd_);
}

bool ReferenceClient::IsOpen() const {
    return fd_ >= 0;
}

bool ReferenceClient::Exchange(const std::vector<std::uint8_t>& request, int replyLength) {
    if (wait_ == Wait::kBlocking) {
        return ReferenceExchange(fd_, request.data(), static_cast<int>(request.size()), reply_,
                                 replyLength) == 1;
    }
    if (write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        return false;
    }
    return SpinForReply(replyLength);
}

bool ReferenceClient::SpinForReply(int replyLength) {
    // The limit runs from here for the whole reply, not from the last byte as VTIME does in the
    // blocking client, and is tested only on passes that read nothing. A read of 0 bytes, EAGAIN
    // and EINTR go round again until then.
    const double start = NowMs();
    int got = 0;
    while (got < replyLength) {
        const ssize_t n = read(fd_, reply_ + got, static_cast<size_t>(replyLength - got));
        if (n > 0) {
            got += static_cast<int>(n);
        } else if ((n < 0 && errno != EAGAIN && errno != EINTR) || NowMs() - start > kGiveUpMs) {
            return false;
        }
    }
    return true;
}
