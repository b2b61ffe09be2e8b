// CRefusedLink: the link of a port whose TORVIQ_COM<n> names no usable line
// address ("udp://...", "tcp://host" without a port). It never opens, and
// each attempt says why in the trace: "not a line address".
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/link.h"
#include "link/link_trace.h"
#include "link/net_socket.h"

class CRefusedLink final : public CLink {
public:
    explicit CRefusedLink(const char* given) {
        std::size_t i = 0;
        for (; given[i] != '\0' && i + 1 < sizeof value; ++i) value[i] = given[i];
        value[i] = '\0';
    }

    int OpenPort(std::uint32_t baudRate) override {
        if (IsTracing(Trace())) {
            TraceNotOpened(*Trace(), false, value, baudRate, "not a line address", 0);
        }
        return RefuseOpening(kNetOpenCodes.notALineAddress);
    }
    int ClosePort() override { return 1; }
    bool PortFailed() const override { return false; }
    std::uint32_t LineRate() const override { return 0; }
    int SendBytes(const std::uint8_t*, int) override { return 0; }
    std::int64_t RequestLeftMicros() override;
    int BytesWaiting() override { return 0; }
    void DiscardInput() override {}
    int ReadBy(std::uint8_t*, int, std::int64_t) override { return 0; }
    bool IsOwnedHere() const override { return true; }

private:
    char value[256] = {};  // the variable's value (cut to fit), for the trace
};
