// The network line addresses that a COM number may lead to:
// "tcp://HOST:PORT" (raw TCP) and "rfc2217://HOST:PORT" (Telnet with the
// COM Port Control option). HOST is a name, an IPv4 address or an IPv6
// address in brackets ("[::1]"); PORT a number from 1 to 65535. Pure text
// work: nothing is resolved here.
#pragma once

#include <cstdint>

enum class LineProtocol : std::uint8_t { kTcp, kRfc2217 };

struct LineAddress {
    LineProtocol protocol = LineProtocol::kTcp;
    // The host as the resolver takes it: without brackets, zero-terminated.
    char host[256] = {};
    std::uint16_t port = 0;
};

// Whether text names a scheme ("word://"), i.e. is meant as an address
// rather than a device path.
bool HasScheme(const char* text);

// Fills address from text; false, with address unspecified, when text is
// not a line address (an unknown scheme, no or a malformed host, no port, a
// port out of range, anything after the port).
bool ParseLineAddress(const char* text, LineAddress& address);
