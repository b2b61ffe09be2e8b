/*
 * Runs the set-up as a state machine driven by the server's bytes. Start must come first and
 * queues the offers; Feed then hands the bytes to the reader, which calls OnNegotiation and
 * OnSubnegotiation back on this object. Those queue replies in the shared output and move the
 * stage, which leaves kNegotiating at most once per Start. The settings go out when the COM port
 * option comes on, and answers to them are judged only after that.
 */
#include "link/rfc2217_session.h"

#include "link/telnet.h"

namespace telnet {

// Start resets the options without repeating these calls, so it relies on the accepted set
// outlasting a Reset. The COM port option is accepted for the local side only.
CRfc2217Session::CRfc2217Session() {
    options.Accept(Side::kLocal, kBinary);
    options.Accept(Side::kRemote, kBinary);
    options.Accept(Side::kLocal, kComPort);
    options.Accept(Side::kLocal, kSuppressGoAhead);
    options.Accept(Side::kRemote, kSuppressGoAhead);
}

void CRfc2217Session::Start(std::uint32_t baudRate, CSessionObserver* sessionObserver) {
    reader.Reset();
    options.Reset();
    output.Clear();
    // Set before the offers below are queued, so that the observer sees them too.
    observer = sessionObserver;
    rate = baudRate;
    acknowledgedRate = 0;
    settingsSent = false;
    stage = Stage::kNegotiating;
    Ask(Side::kLocal, kBinary);
    Ask(Side::kRemote, kBinary);
    Ask(Side::kLocal, kComPort);
}

int CRfc2217Session::Feed(const std::uint8_t* in, int count, std::uint8_t* out) {
    return reader.Feed(in, count, out, *this);
}

void CRfc2217Session::Ask(Side side, std::uint8_t option) {
    const int from = output.Length();
    options.Ask(side, option, output);
    ShowSent(from);
}

void CRfc2217Session::ShowSent(int from) {
    if (observer == nullptr) return;
    const std::uint8_t* bytes = output.Bytes();
    // Steps three bytes at a time: IAC, verb, option. The range must therefore hold nothing but
    // negotiation commands; subnegotiations are reported by SendSetting instead. From 3 to a
    // length of 9, it shows the commands at 3 and 6.
    for (int at = from; at + 3 <= output.Length(); at += 3) {
        observer->OnCommand(true, bytes[at + 1], bytes[at + 2]);
    }
}

void CRfc2217Session::OnNegotiation(std::uint8_t verb, std::uint8_t option) {
    if (observer != nullptr) observer->OnCommand(false, verb, option);
    const int from = output.Length();
    // The option table takes the command first, because the checks below read the state it leaves.
    options.Receive(verb, option, output);
    ShowSent(from);
    if (option != kComPort || stage != Stage::kNegotiating) return;
    if (options.IsOn(Side::kLocal, kComPort)) {
        SendSettings();
    } else if (options.WasRefused(Side::kLocal, kComPort) || verb == kDont) {
        Refuse(Stage::kComPortRefused);
    }
}

void CRfc2217Session::SendSetting(std::uint8_t code, const std::uint8_t* value, int length) {
    // Room for the code and four value bytes, the length of the rate; a longer value would overrun
    // it.
    std::uint8_t payload[5] = {code};
    for (int i = 0; i < length; ++i) payload[1 + i] = value[i];
    output.AppendSubnegotiation(kComPort, payload, 1 + length);
    if (observer != nullptr) observer->OnComPortCommand(true, code, value, length);
}

void CRfc2217Session::SendSettings() {
    // The server may send DO again while the stage is still kNegotiating; the settings go out just
    // once per Start.
    if (settingsSent) return;
    settingsSent = true;
    const std::uint8_t dataSize = comport::kDataSize8;
    const std::uint8_t parity = comport::kParityNone;
    const std::uint8_t stopSize = comport::kStopSize1;
    const std::uint8_t control = comport::kNoFlowControl;
    SendSetting(comport::kSetDataSize, &dataSize, 1);
    SendSetting(comport::kSetParity, &parity, 1);
    SendSetting(comport::kSetStopSize, &stopSize, 1);
    SendSetting(comport::kSetControl, &control, 1);
    // The rate last: a server answers in order, so that its answers to the
    // framing are in by the time the rate's is.
    const std::uint8_t value[4] = {
        static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
        static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)};
    // Most significant byte first: 115200 goes out as 0, 1, 194, 0.
    SendSetting(comport::kSetBaudRate, value, 4);
}

// The first verdict stands. If the parity is refused before the rate is answered, the stage stays
// kFramingRefused, and a refusal after kReady changes nothing.
void CRfc2217Session::Refuse(Stage refusal) {
    if (stage == Stage::kNegotiating) stage = refusal;
}

void CRfc2217Session::OnSubnegotiation(std::uint8_t option, const std::uint8_t* payload,
                                       int length) {
    if (option != kComPort || length < 1) return;
    const std::uint8_t code = payload[0];
    // Reported before any check, so that a trace also shows commands the session ignores.
    if (observer != nullptr) observer->OnComPortCommand(false, code, payload + 1, length - 1);
    if (!settingsSent) return;  // nothing asked: nothing to check
    switch (code) {
        case comport::kServerOffset + comport::kSetBaudRate:
            // Only the answer to this side's setting counts; what a server
            // says later changes nothing taken.
            if (length != 5 || stage != Stage::kNegotiating) return;
            // Each byte is widened before its shift, as a byte of 128 or more shifted by 24 would
            // not fit a signed int.
            acknowledgedRate = static_cast<std::uint32_t>(payload[1]) << 24 |
                               static_cast<std::uint32_t>(payload[2]) << 16 |
                               static_cast<std::uint32_t>(payload[3]) << 8 | payload[4];
            // The server's rate is kept even when it differs: asked for 115200 and answered 9600,
            // the stage becomes kRateRefused and AcknowledgedRate gives 9600.
            stage = acknowledgedRate == rate ? Stage::kReady : Stage::kRateRefused;
            return;
        case comport::kServerOffset + comport::kSetDataSize:
            // Two bytes are the code and one value. An answer of another length is ignored, and a
            // matching one needs no action, since the rate's answer completes the set-up.
            if (length == 2 && payload[1] != comport::kDataSize8) Refuse(Stage::kFramingRefused);
            return;
        case comport::kServerOffset + comport::kSetParity:
            if (length == 2 && payload[1] != comport::kParityNone) Refuse(Stage::kFramingRefused);
            return;
        case comport::kServerOffset + comport::kSetStopSize:
            if (length == 2 && payload[1] != comport::kStopSize1) Refuse(Stage::kFramingRefused);
            return;
        default:
            return;  // the flow control's answer, notifications: nothing awaited
    }
}

}  // namespace telnet
