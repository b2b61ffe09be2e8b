#include "protocol_support.h"

#include "frame.h"

using ::testing::ElementsAreArray;

namespace protocol_test {

// The simulator's frame code is the independent reference for the checksum.
Bytes Framed(Bytes body) {
    body.push_back(torviq_sim::Checksum(body.data(), body.size()));
    body.push_back(torviq_sim::kTail);
    return body;
}

Bytes ValidReply(int length, BYTE firstFill) {
    Bytes body = {0x5A, 0x00, static_cast<BYTE>(length), 0x00};
    for (int i = 4; i < length - 2; ++i) body.push_back(static_cast<BYTE>(firstFill + i - 4));
    return Framed(body);
}

Bytes Head(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + count);
}

Bytes Tail(const Bytes& bytes, std::size_t offset) {
    return Bytes(bytes.begin() + offset, bytes.end());
}

void ProtocolTest::SetUp() {
    FakePlatformTest::SetUp();
    port = &fake::AddComPort(kPort);
}

void ProtocolTest::TearDown() {
    port->onWrite = nullptr;
    TORVIQ_ReleaseDevice(device);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    FakePlatformTest::TearDown();
}

void ProtocolTest::Open(int replyTimeoutMs) {
    device = TORVIQ_CreateDevice(kPort);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(TORVIQ_InitDevice(device, kLineRate, 0, replyTimeoutMs), 1);
    Mark();
}

void ProtocolTest::Mark() {
    callMark = fake::Calls().size();
    writtenMark = port->written.size();
    clockMark = fake::NowMicros();
}

Bytes ProtocolTest::Sent() const {
    return Tail(port->written, writtenMark);
}

std::vector<fake::Call> ProtocolTest::CallsSinceMark() const {
    const auto& calls = fake::Calls();
    return std::vector<fake::Call>(calls.begin() + static_cast<std::ptrdiff_t>(callMark),
                                   calls.end());
}

std::vector<std::string> ProtocolTest::CallNamesSinceMark() const {
    std::vector<std::string> names;
    for (const fake::Call& call : CallsSinceMark()) names.push_back(call.name);
    return names;
}

std::int64_t ProtocolTest::MicrosSinceMark() const {
    return fake::NowMicros() - clockMark;
}

std::int64_t ProtocolTest::MicrosSinceRequestLeft() const {
    return MicrosSinceMark() - LineMicros(Sent().size());
}

Bytes ProtocolTest::Queued() const {
    return Bytes(port->received.begin(), port->received.end());
}

Bytes ProtocolTest::QueuedInTheEnd() const {
    Bytes bytes = Queued();
    for (const auto& [at, piece] : port->scheduled)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

void ProtocolTest::Answer(int requestLength, const std::vector<Piece>& pieces) {
    const std::size_t requestEnd = port->written.size() + static_cast<std::size_t>(requestLength);
    const std::int64_t requestMicros = LineMicros(static_cast<std::size_t>(requestLength));
    port->onWrite = [requestEnd, requestMicros, pieces](fake::Port& line) {
        if (line.written.size() != requestEnd) return;
        for (const Piece& piece : pieces)
            line.QueueAt(fake::NowMicros() + requestMicros + piece.atMicros, piece.bytes);
    };
}

void ProtocolTest::AnswerRequest(int requestLength, const Bytes& reply) {
    Answer(requestLength, {{0, reply}});
}

void ProtocolTest::ExpectOneRequestWrite(const Bytes& request) const {
    const std::vector<fake::Call> calls = CallsSinceMark();
    std::size_t write = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name != "WriteFile") continue;
        EXPECT_EQ(write, calls.size()) << "a second write, call " << i;
        write = i;
    }
    ASSERT_LT(write, calls.size()) << "no request was written";
    EXPECT_THAT(calls[write].data, ElementsAreArray(request));
    // Before the request goes out nothing is read or waited for: stale input
    // is dropped whole, not read.
    for (std::size_t i = 0; i < write; ++i) {
        EXPECT_NE(calls[i].name, "ReadFile") << "call " << i;
        EXPECT_NE(calls[i].name, "Sleep") << "call " << i;
    }
}

}  // namespace protocol_test
