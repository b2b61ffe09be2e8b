#include "ports/link_factory.h"

#include "link/serial_link.h"

std::unique_ptr<CLink> CreateLink(const PortTarget& target) {
    switch (target.kind) {
        case LineKind::kSerialPort:
            return CreateSerialLink(target.address);
    }
    return nullptr;
}
