#include "protocol_support.h"

using ::testing::ElementsAreArray;

namespace protocol_test {

Bytes Framed(Bytes body) {
    unsigned sum = 0x24;
    for (BYTE b : body) sum += b;
    body.push_back(static_cast<BYTE>(sum & 0xFFu));
    body.push_back(0x24);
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
    EXPECT_EQ(fake::OperationsInFlight(), 0);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    FakePlatformTest::TearDown();
}

void ProtocolTest::Open(int replyTimeoutMs) {
    device = TORVIQ_CreateDevice(kPort);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(TORVIQ_InitDevice(device, 9600, 0, replyTimeoutMs), 1);
    Mark();
}

void ProtocolTest::Mark() {
    callMark = fake::Calls().size();
    writtenMark = port->written.size();
    pauseMark = fake::Pauses();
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

int ProtocolTest::PausesSinceMark() const {
    return fake::Pauses() - pauseMark;
}

Bytes ProtocolTest::Queued() const {
    return Bytes(port->received.begin(), port->received.end());
}

void ProtocolTest::Arrive(int afterPause, const Bytes& bytes) {
    if (afterPause == 0) {
        port->Queue(bytes);
    } else {
        port->QueueAtPause(pauseMark + afterPause, bytes);
    }
}

void ProtocolTest::AnswerRequest(int requestLength, const Bytes& reply) {
    const std::size_t requestEnd = port->written.size() + static_cast<std::size_t>(requestLength);
    port->onWrite = [requestEnd, reply](fake::Port& line) {
        if (line.written.size() == requestEnd) line.Queue(reply);
    };
}

void ProtocolTest::ExpectOneRequestWrite(const Bytes& request) const {
    const std::vector<fake::Call> calls = CallsSinceMark();
    std::size_t first = calls.size();
    std::size_t last = 0;
    Bytes written;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name != "WriteFile") continue;
        if (first == calls.size()) first = i;
        last = i;
        EXPECT_EQ(calls[i].data.size(), 1u) << "write " << written.size() << " of the request";
        written.insert(written.end(), calls[i].data.begin(), calls[i].data.end());
    }
    EXPECT_THAT(written, ElementsAreArray(request));
    ASSERT_LT(first, calls.size()) << "no request was written";
    // The request goes out before the first pause, and between its first and
    // last byte there is nothing but the writes themselves (and waiting on
    // them): no poll or read splits it.
    for (std::size_t i = 0; i <= last; ++i) {
        EXPECT_NE(calls[i].name, "Sleep") << "call " << i;
        if (i < first) continue;
        EXPECT_NE(calls[i].name, "ReadFile") << "call " << i;
        EXPECT_NE(calls[i].name, "ClearCommError") << "call " << i;
    }
}

}  // namespace protocol_test
