/*
 * Tells addresses from device paths and takes an address apart without allocating or resolving.
 * ParseLineAddress moves one pointer through the text: past the scheme, past the host, then over
 * the port's digits to the terminator. The host is checked where it stands and copied only when
 * the port has proved good too.
 */
#include "link/line_address.h"

#include <cstring>

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text starts with `scheme` followed by "://", letters in any case;
// end is then set past it.
bool TakeScheme(const char* text, const char* scheme, const char*& end) {
    const std::size_t length = std::strlen(scheme);
    for (std::size_t i = 0; i < length; ++i) {
        // The scheme must be given in lower case, as only text is folded. A text that is too short
        // differs at its terminator, so nothing is read past it.
        if (Lower(text[i]) != scheme[i]) return false;
    }
    if (std::strncmp(text + length, "://", 3) != 0) return false;
    end = text + length + 3;
    return true;
}

// A host name or an IPv4 address: labels of letters, digits, '-' and '_'
// between dots, none empty, none starting or ending with '-'.
bool IsHostName(const char* host, std::size_t length) {
    std::size_t labelStart = 0;
    // Runs one past the last character, so that the end closes the last label as a dot would;
    // "a..b", "a." and an empty host all fail as empty labels.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i == length || host[i] == '.') {
            // The empty-label test comes first: it keeps host[i - 1] from being read at i = 0.
            if (i == labelStart || host[labelStart] == '-' || host[i - 1] == '-') return false;
            labelStart = i + 1;
            continue;
        }
        const char c = host[i];
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != '-' && c != '_') return false;
    }
    return true;
}

// What is between the brackets of an IPv6 address: hex digits, colons (at
// least two), dots for an embedded IPv4 address, and a zone after '%'.
bool IsIpv6Address(const char* host, std::size_t length) {
    int colons = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = host[i];
        if (c == '%') {
            // A zone may not be empty: "fe80::1%eth0" passes, "fe80::1%" does not.
            if (i + 1 == length) return false;
            for (std::size_t z = i + 1; z < length; ++z) {
                if (!IsAsciiLetter(host[z]) && !IsDigit(host[z]) && host[z] != '.' &&
                    host[z] != '_' && host[z] != '-') {
                    return false;
                }
            }
            break;
        }
        if (c == ':') {
            ++colons;
        } else if (!IsHexDigit(c) && c != '.') {
            return false;
        }
    }
    return colons >= 2;
}

}  // namespace

bool HasScheme(const char* text) {
    if (text == nullptr || !IsAsciiLetter(text[0])) return false;
    const char* at = text;
    while (IsAsciiLetter(*at) || IsDigit(*at) || *at == '+' || *at == '-' || *at == '.') ++at;
    return std::strncmp(at, "://", 3) == 0;
}

bool ParseLineAddress(const char* text, LineAddress& address) {
    if (text == nullptr) return false;
    const char* at = nullptr;
    if (TakeScheme(text, "tcp", at)) {
        address.protocol = LineProtocol::kTcp;
    } else if (TakeScheme(text, "rfc2217", at)) {
        address.protocol = LineProtocol::kRfc2217;
    } else {
        return false;
    }

    const char* host = at;
    std::size_t hostLength = 0;
    if (*at == '[') {
        const char* close = std::strchr(at, ']');
        if (close == nullptr) return false;
        host = at + 1;
        hostLength = static_cast<std::size_t>(close - host);
        if (!IsIpv6Address(host, hostLength)) return false;
        at = close + 1;
    } else {
        // The first colon ends an unbracketed host. A bare "fe80::1" is therefore refused: "fe80"
        // passes as a name, but no digit follows its colon.
        const char* colon = std::strchr(at, ':');
        if (colon == nullptr) return false;
        hostLength = static_cast<std::size_t>(colon - at);
        if (!IsHostName(host, hostLength)) return false;
        at = colon;
    }
    // At most 255 characters, which leaves room for the terminator.
    if (hostLength == 0 || hostLength >= sizeof address.host) return false;

    if (*at != ':' || !IsDigit(at[1])) return false;
    long port = 0;
    for (++at; IsDigit(*at); ++at) {
        port = port * 10 + (*at - '0');
        // Tested after each digit, so port stays below 655360 before the test and cannot overflow
        // however many digits follow.
        if (port > 65535) return false;
    }
    if (*at != '\0' || port < 1) return false;

    std::memcpy(address.host, host, hostLength);
    address.host[hostLength] = '\0';
    address.port = static_cast<std::uint16_t>(port);
    return true;
}
