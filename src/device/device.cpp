#include "device/device.h"

#include <algorithm>
#include <cstring>

#include "link/wire_time.h"
#include "ports/link_factory.h"
#include "ports/port_target.h"

// The settings start at 0 so that a device that was never initialised
// answers a module operation with RESULT_NO_REPLY at once.
CDevice::CDevice(int portNumber)
    : replySteps(0), owedBytes(0), owedByMicros(0), reservedSetting(0), portNumber(portNumber) {}

// The device closes its link when destroyed, then the link goes, then the
// trace that the closing was written to.
CDevice::~CDevice() {
    ClosePort();
}

int CDevice::ClosePort() {
    if (link != nullptr) link->ClosePort();
    return 1;
}

int CDevice::Init(int baudRate, int reservedSetting, int replyTimeoutMs) {
    // A rate of 0 would reach the port as speed 0, which on a real line means
    // hang up; a negative one is no speed either. Refused before the port is
    // touched, also on an open device, whose settings then stay as they are.
    lastOpenError = 0;
    if (baudRate <= 0) {
        lastCause = CallCause::kRateRefused;
        return 0;
    }
    const PortTarget target = FindPortTarget(portNumber);
    trace.Start(portNumber, target.isShown ? target.address : nullptr);
    owedBytes = 0;
    // Kept whether or not the port opens: a port missing now is one that
    // failed, whose calls wait out this time-out and open it once it is back.
    this->reservedSetting = reservedSetting;
    replySteps = replyTimeoutMs / kStepMs;
    wantedRate = static_cast<std::uint32_t>(baudRate);
    if (!OpenLink(target, wantedRate)) {
        lastCause = CallCause::kOpenFailed;
        return 0;
    }
    lastCause = CallCause::kNone;
    return 1;
}

bool CDevice::OpenMissingPort() {
    return wantedRate != 0 && OpenLink(FindPortTarget(portNumber), wantedRate);
}

bool CDevice::OpenLink(const PortTarget& target, std::uint32_t baudRate) {
    // A call's budget is its request's time on the wire and the reply
    // time-out: a write held up longer is given up, as no reply could come
    // in time. (An open line keeps its first rate; its requests take no
    // longer at a higher one.)
    const std::uint32_t rate =
        link != nullptr && link->LineRate() != 0 ? link->LineRate() : baudRate;
    const std::int64_t writeBound =
        WireMicros(protocol::kMaxRequestLength, rate) + std::max(replySteps, 0) * kStepMicros;
    // A changed TORVIQ_COMn takes effect once the port it named has failed:
    // the next opening goes where the number leads now.
    if (link != nullptr && link->PortFailed() && !LinkLeadsTo(target)) {
        link->ClosePort();
        link.reset();
    }
    // A network line's connecting is bounded by the reply time-out.
    const int openingBudgetMs = std::max(replySteps, 0) * kStepMs;
    if (link != nullptr) {
        link->BoundWrites(writeBound);
        link->BoundOpeningBy(openingBudgetMs);
        // A port that failed stays failed: it is closed, to be opened afresh.
        if (link->PortFailed()) link->ClosePort();
        if (link->OpenPort(baudRate) != 0) return true;
        lastOpenError = link->OpenError();
        return false;
    }
    link = CreateLink(target);
    if (link == nullptr) return false;
    linkKind = target.kind;
    std::memcpy(linkAddress, target.address, sizeof linkAddress);
    link->TraceTo(&trace);
    link->BoundWrites(writeBound);
    link->BoundOpeningBy(openingBudgetMs);
    if (link->OpenPort(baudRate) != 0) return true;
    lastOpenError = link->OpenError();
    // Never opened: the next Init asks afresh where the port leads.
    link.reset();
    return false;
}

bool CDevice::LinkLeadsTo(const PortTarget& target) const {
    return linkKind == target.kind &&
           std::strncmp(linkAddress, target.address, sizeof linkAddress) == 0;
}

void CDevice::ReopenFailedPort() {
    owedBytes = 0;  // a new opening starts on a line of its own
    const std::uint32_t rate = link->LineRate();
    link->ClosePort();
    link->OpenPort(rate);
}
