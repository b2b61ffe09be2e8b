/*
 * Runs a device on a fake COM port in virtual time and measures what it does from a mark. SetUp()
 * adds the port, Open() creates and initialises the device and then sets the mark, and the
 * measuring methods subtract that mark from the fake's running totals. Answer() has to be called
 * before the request is written, because the reply is scheduled from the port's write hook.
 */
#include "win32_line_support.h"

namespace protocol_test {

void Win32LineTest::SetUp() {
    FakePlatformTest::SetUp();
    port = &fake::AddComPort(kPort);
}

void Win32LineTest::TearDown() {
    port->onWrite = nullptr;
    TORVIQ_ReleaseDevice(device);
    EXPECT_EQ(fake::OpenHandleCount(), 0);
    FakePlatformTest::TearDown();
}

void Win32LineTest::Open(int replyTimeoutMs) {
    device = TORVIQ_CreateDevice(kPort);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(TORVIQ_InitDevice(device, kLineRate, 0, replyTimeoutMs), 1);
    Mark();
}

void Win32LineTest::Mark() {
    callMark = fake::Calls().size();
    writtenMark = port->written.size();
    clockMark = fake::NowMicros();
}

Bytes Win32LineTest::Sent() const {
    return Tail(port->written, writtenMark);
}

std::vector<fake::Call> Win32LineTest::CallsSinceMark() const {
    const auto& calls = fake::Calls();
    return std::vector<fake::Call>(calls.begin() + static_cast<std::ptrdiff_t>(callMark),
                                   calls.end());
}

std::int64_t Win32LineTest::MicrosSinceMark() const {
    return fake::NowMicros() - clockMark;
}

std::int64_t Win32LineTest::MicrosSinceRequestLeft() const {
    return MicrosSinceMark() - LineMicros(Sent().size());
}

void Win32LineTest::Answer(int requestLength, const std::vector<Piece>& pieces) {
    // Counted from the bytes written so far: with 10 on the line and a request of 6, the hook acts
    // when the total is exactly 16, so a request written in parts is answered once, after its last
    // byte.
    const std::size_t requestEnd = port->written.size() + static_cast<std::size_t>(requestLength);
    const std::int64_t requestMicros = LineMicros(static_cast<std::size_t>(requestLength));
    port->onWrite = [requestEnd, requestMicros, pieces](fake::Port& line) {
        if (line.written.size() != requestEnd) return;
        for (const Piece& piece : pieces)
            line.QueueAt(fake::NowMicros() + requestMicros + piece.atMicros, piece.bytes);
    };
}

void Win32LineTest::AnswerRequest(int requestLength, const Bytes& reply) {
    Answer(requestLength, {{0, reply}});
}

}  // namespace protocol_test
