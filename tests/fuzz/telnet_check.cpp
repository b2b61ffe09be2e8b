/*
 * Replays one byte stream into two fresh sessions, once in large reads and once in pieces of 1 to
 * 16 bytes, and compares the data, answers, stage and rate. The large-read result then serves as
 * the reference for the size and rate limits. Its data are last escaped and read back by a bare
 * reader, which must report no Telnet event. Broken rules are collected as text, so one input can
 * report several.
 */
#include "telnet_check.h"

#include "link/rfc2217_session.h"
#include "link/telnet_output.h"
#include "link/telnet_reader.h"

namespace fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using telnet::CRfc2217Session;

// Bytes a link takes from its socket in one read.
constexpr std::size_t kLinkReadSize = 256;

struct Result {
    Bytes data;
    Bytes sent;
    CRfc2217Session::Stage stage = CRfc2217Session::Stage::kNegotiating;
    std::uint32_t rate = 0;
};

Result Run(const Bytes& stream, std::size_t piece) {
    CRfc2217Session session;
    session.Start(9600);
    Result result;
    auto takeSent = [&]() {
        telnet::CTelnetOutput& output = session.Output();
        result.sent.insert(result.sent.end(), output.Bytes(), output.Bytes() + output.Length());
        output.Clear();
    };
    takeSent();
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t count = std::min(piece, stream.size() - at);
        // Each piece gets a buffer of exactly its size, which is both input and output of Feed;
        // the returned count says how many bytes at its front are data.
        Bytes buffer(stream.begin() + static_cast<long>(at),
                     stream.begin() + static_cast<long>(at + count));
        const int data = session.Feed(buffer.data(), static_cast<int>(count), buffer.data());
        result.data.insert(result.data.end(), buffer.begin(), buffer.begin() + data);
        takeSent();
    }
    result.stage = session.CurrentStage();
    result.rate = session.AcknowledgedRate();
    return result;
}

struct CNoEvents : telnet::CTelnetEvents {
    void OnNegotiation(std::uint8_t, std::uint8_t) override { ++count; }
    void OnSubnegotiation(std::uint8_t, const std::uint8_t*, int) override { ++count; }
    int count = 0;
};

}  // namespace

std::vector<std::string> CheckTelnetStream(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> problems;
    if (size == 0) return problems;
    // Gives 1 to 16, never 0, which would keep the loop in Run from advancing: a first byte of 19
    // gives 1 + 3 = 4.
    const std::size_t stride = 1 + data[0] % 16;
    const Bytes stream(data + 1, data + size);

    const Result whole = Run(stream, kLinkReadSize);
    const Result split = Run(stream, stride);
    if (split.data != whole.data) problems.push_back("the data depend on how the stream is split");
    if (split.sent != whole.sent)
        problems.push_back("the answers depend on how the stream is split");
    if (split.stage != whole.stage || split.rate != whole.rate) {
        problems.push_back("the stage depends on how the stream is split");
    }
    if (whole.data.size() > stream.size()) problems.push_back("more data out than bytes in");
    // The offers (9 bytes), the settings (5 subnegotiations of at most 13
    // bytes) and at most one 3-byte answer per 3-byte command received.
    if (whole.sent.size() > 9 + 5 * 13 + stream.size()) {
        problems.push_back("more answers than commands received");
    }
    // Testing the whole run is enough, as a split run that differs is reported above; 9600 is the
    // rate Run starts with.
    if (whole.stage == CRfc2217Session::Stage::kReady && whole.rate != 9600) {
        problems.push_back("ready at a rate not asked for");
    }

    // Leaves room for each byte to be doubled, as 0xFF is; the resize then cuts it to the length
    // EscapeData returned.
    Bytes escaped(2 * whole.data.size());
    escaped.resize(static_cast<std::size_t>(telnet::EscapeData(
        whole.data.data(), static_cast<int>(whole.data.size()), escaped.data())));
    telnet::CTelnetReader reader;
    CNoEvents events;
    const int back =
        reader.Feed(escaped.data(), static_cast<int>(escaped.size()), escaped.data(), events);
    if (Bytes(escaped.begin(), escaped.begin() + back) != whole.data || events.count != 0) {
        problems.push_back("escaped data do not read back unaltered");
    }
    return problems;
}

}  // namespace fuzz
