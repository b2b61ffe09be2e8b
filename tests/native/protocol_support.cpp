/*
 * Ties a device to a scripted line and measures what it does there in virtual time. Open() creates
 * and initialises the device and then sets a mark; the queries subtract that mark from the line's
 * running totals. Answer() has to be called before the command under test, because the reply is
 * scheduled from inside the write that completes the request. TearDown() releases the device and
 * then checks that the link is closed and the platform was left alone.
 */
#include "protocol_support.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace protocol_test {

void ProtocolTest::SetUp() {
    FakePlatformTest::SetUp();
    scripted::Reset();
    line = &scripted::AddLine(kPort);
}

void ProtocolTest::TearDown() {
    // Cleared first, so that nothing written during the release can still schedule an answer.
    line->onWrite = nullptr;
    TORVIQ_ReleaseDevice(device);
    EXPECT_EQ(line->openLinks, 0);
    // No platform call moved a byte or read a clock: the line is scripted.
    // The trace's variable is the only thing the device asks the platform.
    std::vector<std::string> calls;
    for (const std::string& name : fake::CallNames())
        if (name.rfind("GetEnvironmentVariable", 0) != 0) calls.push_back(name);
    EXPECT_THAT(calls, IsEmpty());
    FakePlatformTest::TearDown();
}

void ProtocolTest::Open(int replyTimeoutMs) {
    device = TORVIQ_CreateDevice(kPort);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(TORVIQ_InitDevice(device, kLineRate, 0, replyTimeoutMs), 1);
    Mark();
}

void ProtocolTest::Mark() {
    opMark = scripted::Ops().size();
    writtenMark = line->written.size();
    clockMark = scripted::NowMicros();
}

Bytes ProtocolTest::Sent() const {
    return Tail(line->written, writtenMark);
}

std::vector<scripted::Op> ProtocolTest::OpsSinceMark() const {
    const auto& ops = scripted::Ops();
    return std::vector<scripted::Op>(ops.begin() + static_cast<std::ptrdiff_t>(opMark), ops.end());
}

std::vector<std::string> ProtocolTest::OpNamesSinceMark() const {
    std::vector<std::string> names;
    for (const scripted::Op& op : OpsSinceMark()) names.push_back(op.name);
    return names;
}

std::int64_t ProtocolTest::MicrosSinceMark() const {
    return scripted::NowMicros() - clockMark;
}

std::int64_t ProtocolTest::MicrosSinceRequestLeft() const {
    // Negative while the request would still be on its way out, since sending itself takes no
    // virtual time.
    return MicrosSinceMark() - LineMicros(Sent().size());
}

Bytes ProtocolTest::Queued() const {
    return Bytes(line->received.begin(), line->received.end());
}

Bytes ProtocolTest::QueuedInTheEnd() const {
    Bytes bytes = Queued();
    for (const auto& [at, piece] : line->scheduled)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

void ProtocolTest::Answer(int requestLength, const std::vector<Piece>& pieces) {
    // Counted from what is written at the time of this call, not from the mark: with 6 bytes
    // already written and a request of 9, the answer is due at 15.
    const std::size_t requestEnd = line->written.size() + static_cast<std::size_t>(requestLength);
    const std::int64_t requestMicros = LineMicros(static_cast<std::size_t>(requestLength));
    line->onWrite = [requestEnd, requestMicros, pieces](scripted::Line& on) {
        // Exact equality makes the answer fire once. A write that jumps past the total, or stops
        // short of it, gets none.
        if (on.written.size() != requestEnd) return;
        for (const Piece& piece : pieces)
            on.QueueAt(scripted::NowMicros() + requestMicros + piece.atMicros, piece.bytes);
    };
}

void ProtocolTest::AnswerRequest(int requestLength, const Bytes& reply) {
    Answer(requestLength, {{0, reply}});
}

void ProtocolTest::ExpectOneRequestSent(const Bytes& request) const {
    const std::vector<scripted::Op> ops = OpsSinceMark();
    // ops.size() stands for no send found yet, which both checks below rely on.
    std::size_t send = ops.size();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].name != "SendBytes") continue;
        EXPECT_EQ(send, ops.size()) << "a second send, operation " << i;
        send = i;
    }
    ASSERT_LT(send, ops.size()) << "no request was sent";
    EXPECT_THAT(ops[send].data, ElementsAreArray(request));
    // Before the request goes out nothing is read: stale input is dropped
    // whole, not read.
    for (std::size_t i = 0; i < send; ++i) EXPECT_NE(ops[i].name, "ReadBy") << "operation " << i;
}

}  // namespace protocol_test
