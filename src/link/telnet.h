// The Telnet protocol's bytes (RFC 854, RFC 855) and the COM Port Control
// option's codes (RFC 2217) that the network lines speak.
#pragma once

#include <cstdint>

namespace telnet {

// Commands: each follows kIac in the stream.
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;  // subnegotiation begins; ends at kIac kSe
constexpr std::uint8_t kSe = 240;

// Options.
constexpr std::uint8_t kBinary = 0;           // RFC 856
constexpr std::uint8_t kEcho = 1;             // RFC 857
constexpr std::uint8_t kSuppressGoAhead = 3;  // RFC 858
constexpr std::uint8_t kComPort = 44;         // RFC 2217

// COM Port Control commands, as the client sends them; the server answers
// each with its code plus kServerOffset.
namespace comport {
constexpr std::uint8_t kSignature = 0;
constexpr std::uint8_t kSetBaudRate = 1;  // 4 bytes, network order; 0 asks
constexpr std::uint8_t kSetDataSize = 2;  // 5 to 8; 0 asks
constexpr std::uint8_t kSetParity = 3;    // 1 none; 0 asks
constexpr std::uint8_t kSetStopSize = 4;  // 1 one stop bit; 0 asks
constexpr std::uint8_t kSetControl = 5;   // 1 no flow control
constexpr std::uint8_t kNotifyLineState = 6;
constexpr std::uint8_t kNotifyModemState = 7;
constexpr std::uint8_t kFlowControlSuspend = 8;
constexpr std::uint8_t kFlowControlResume = 9;
constexpr std::uint8_t kSetLineStateMask = 10;
constexpr std::uint8_t kSetModemStateMask = 11;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;

constexpr std::uint8_t kDataSize8 = 8;
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kStopSize1 = 1;
constexpr std::uint8_t kNoFlowControl = 1;
}  // namespace comport

}  // namespace telnet
