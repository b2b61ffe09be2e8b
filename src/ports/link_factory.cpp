/*
 * Chooses the link by the target's kind and hands its ownership to the caller.
 */
#include "ports/link_factory.h"

#include <new>

#include "link/clock.h"
#include "link/net_link.h"
#include "link/serial_link.h"
#include "ports/refused_link.h"

std::int64_t CRefusedLink::RequestLeftMicros() {
    return ClockMicros();
}

std::unique_ptr<CLink> CreateLink(const PortTarget& target) {
    switch (target.kind) {
        case LineKind::kSerialPort:
            return CreateSerialLink(target.address);
        case LineKind::kNetwork:
            return CreateNetLink(target.address);
        case LineKind::kNotALineAddress:
            // Without nothrow, a lack of memory would throw instead of giving the null that
            // callers are promised.
            return std::unique_ptr<CLink>(new (std::nothrow) CRefusedLink(target.address));
    }
    return nullptr;
}
