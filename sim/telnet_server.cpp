#include "telnet_server.h"

#include <cstdio>

#include "link/telnet.h"
#include "link/telnet_text.h"

namespace torviq_sim {

using namespace telnet;

namespace {

std::string Name(const char* name, uint8_t code) {
    return name != nullptr ? name : std::to_string(code);
}

long BigEndian(const uint8_t* value) {
    return static_cast<long>(static_cast<uint32_t>(value[0]) << 24 |
                             static_cast<uint32_t>(value[1]) << 16 |
                             static_cast<uint32_t>(value[2]) << 8 | value[3]);
}

}  // namespace

std::string CommandText(uint8_t verb, uint8_t option) {
    return Name(VerbName(verb), verb) + " " + Name(OptionName(option), option);
}

std::string ComPortText(uint8_t code, const uint8_t* value, int length) {
    std::string text = "SB COM-PORT-OPTION " + Name(ComPortCommandName(code), code);
    const uint8_t client = code >= comport::kServerOffset ? code - comport::kServerOffset : code;
    if (client == comport::kSetBaudRate && length == 4) {
        return text + " " + std::to_string(BigEndian(value));
    }
    for (int i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", value[i]);
        text += hex;
    }
    return text;
}

CTelnetServer::CTelnetServer(std::function<void(const std::string&)> log) : log(std::move(log)) {
    options.Accept(Side::kLocal, kBinary);
    options.Accept(Side::kRemote, kBinary);
    options.Accept(Side::kLocal, kSuppressGoAhead);
    options.Accept(Side::kRemote, kSuppressGoAhead);
    options.Accept(Side::kRemote, kComPort);
}

void CTelnetServer::Start() {
    reader.Reset();
    options.Reset();
    output.Clear();
    baudRate = 0;
    dataSize = 8;
    parity = 1;
    stopSize = 1;
    control = 1;
}

int CTelnetServer::Feed(const uint8_t* in, int count, uint8_t* out) {
    return reader.Feed(in, count, out, *this);
}

void CTelnetServer::LogSent(int from) {
    for (int at = from; at + 3 <= output.Length(); at += 3) {
        log("> " + CommandText(output.Bytes()[at + 1], output.Bytes()[at + 2]));
    }
}

void CTelnetServer::OnNegotiation(uint8_t verb, uint8_t option) {
    log("< " + CommandText(verb, option));
    const int from = output.Length();
    options.Receive(verb, option, output);
    LogSent(from);
}

void CTelnetServer::Answer(uint8_t code, const uint8_t* value, int length) {
    uint8_t payload[8] = {static_cast<uint8_t>(code + comport::kServerOffset)};
    for (int i = 0; i < length && i < 7; ++i) payload[1 + i] = value[i];
    output.AppendSubnegotiation(kComPort, payload, 1 + length);
    log("> " + ComPortText(payload[0], value, length));
}

void CTelnetServer::OnSubnegotiation(uint8_t option, const uint8_t* payload, int length) {
    if (option != kComPort || length < 1) {
        log("< SB " + Name(OptionName(option), option) + " (ignored)");
        return;
    }
    const uint8_t code = payload[0];
    const uint8_t* value = payload + 1;
    const int valueLength = length - 1;
    log("< " + ComPortText(code, value, valueLength));
    if (!options.IsOn(Side::kRemote, kComPort)) return;  // not agreed: no answers
    auto setByte = [&](uint8_t& setting) {
        if (valueLength != 1) return;
        if (value[0] != 0) setting = value[0];  // 0 asks for the value in force
        Answer(code, &setting, 1);
    };
    switch (code) {
        case comport::kSetBaudRate: {
            if (valueLength != 4) return;
            if (BigEndian(value) != 0) baudRate = BigEndian(value);
            const uint8_t rate[4] = {
                static_cast<uint8_t>(baudRate >> 24), static_cast<uint8_t>(baudRate >> 16),
                static_cast<uint8_t>(baudRate >> 8), static_cast<uint8_t>(baudRate)};
            Answer(code, rate, 4);
            return;
        }
        case comport::kSetDataSize:
            setByte(dataSize);
            return;
        case comport::kSetParity:
            setByte(parity);
            return;
        case comport::kSetStopSize:
            setByte(stopSize);
            return;
        case comport::kSetControl:
            // Flow control (1-3) is kept; the modem lines and queries of
            // them are answered as asked, there being none.
            if (valueLength != 1) return;
            if (value[0] >= 1 && value[0] <= 3) control = value[0];
            Answer(code, value[0] == 0 ? &control : value, 1);
            return;
        case comport::kSignature: {
            static const uint8_t kName[] = {'t', 'o', 'r', 'v', 'i', 'q'};
            Answer(code, kName, sizeof kName);
            return;
        }
        case comport::kSetLineStateMask:
        case comport::kSetModemStateMask:
        case comport::kPurgeData:
            if (valueLength == 1) Answer(code, value, 1);
            return;
        default:
            return;
    }
}

}  // namespace torviq_sim
