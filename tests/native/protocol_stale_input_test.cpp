// Bytes already queued when a command starts (a late reply of an earlier
// call, the rest of an over-long reply, noise): every command drops them
// before it sends, so they can never become its reply.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "protocol_support.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace protocol_test {
namespace {

Bytes Distinct(std::size_t count, BYTE first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(first + i);
    return bytes;
}

struct StaleKind {
    const char* name;
    // The stale bytes for an operation whose reply is replyLength long.
    Bytes (*bytes)(int replyLength);
};

const StaleKind kStaleKinds[] = {
    {"NoiseByte", [](int) { return Bytes{0x5A}; }},
    {"LateCompleteReply", [](int length) { return ValidReply(length, 0x80); }},
    {"TailOfAnOverLongReply", [](int) { return Bytes{0x24}; }},
    {"HalfAReply", [](int length) { return Head(ValidReply(length, 0x80), 3); }},
    {"MoreThanAFrame", [](int) { return Distinct(300, 0x30); }},
};

class StaleInputTest : public ProtocolTest,
                       public ::testing::WithParamInterface<std::tuple<ModuleCall, StaleKind>> {};

TEST_P(StaleInputTest, DroppedWholeBeforeTheRequestAndTheAnswerIsTaken) {
    const ModuleCall& operation = std::get<0>(GetParam());
    const Bytes stale = std::get<1>(GetParam()).bytes(operation.replyLength);
    Open();
    line->Queue(stale);
    AnswerRequest(operation.requestLength, ValidReply(operation.replyLength, 0x10));
    CallerVariables variables;
    variables.FillWithCanary();

    EXPECT_EQ(operation.call(device, 1, variables), RESULT_OK);

    EXPECT_THAT(line->purged, ElementsAreArray(stale));
    // Dropped at once, whole, right before the request: nothing counted or
    // read first.
    const std::vector<std::string> names = OpNamesSinceMark();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "DiscardInput");
    EXPECT_EQ(names[1], "SendBytes");
    EXPECT_EQ(std::count(names.begin(), names.end(), "DiscardInput"), 1);
    EXPECT_THAT(Queued(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleInputTest,
                         ::testing::Combine(::testing::ValuesIn(ModuleCalls()),
                                            ::testing::ValuesIn(kStaleKinds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Module 5 answered after its call gave up; the call to module 6 that
// follows returns module 6's values, not module 5's.
class LateReplyTest : public ProtocolTest {};

Bytes InfoReply(BYTE address, int wordA) {
    return Framed({0x5A, address, 0x0F, 0x00, static_cast<BYTE>(wordA & 0xFF),
                   static_cast<BYTE>(wordA >> 8), 0, 0, 0, 0, address, 0x80, 0xFF});
}

TEST_F(LateReplyTest, NextCallToAnotherModuleReturnsThatModulesValues) {
    Open(100);
    Answer(6, {{Ms(150), InfoReply(5, 1005)}});
    DeviceInfo info{-1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(TORVIQ_GetDeviceInfo(device, 5, &info), RESULT_NO_REPLY);
    scripted::AdvanceMicros(Ms(100));  // the late reply is queued now
    ASSERT_THAT(Queued(), ElementsAreArray(InfoReply(5, 1005)));

    AnswerRequest(6, InfoReply(6, 1006));
    EXPECT_EQ(TORVIQ_GetDeviceInfo(device, 6, &info), RESULT_OK);

    EXPECT_EQ(info.wordA, 1006);
    EXPECT_EQ(info.byteA, 6);
    EXPECT_THAT(Queued(), IsEmpty());
}

// A reply cut short by the deadline: its rest is still on the wire when
// the next call begins. That call waits for it (at most the bytes' time on
// the line plus one step), drops it, and only then sends: its own reply,
// on time, is taken whole.
struct CutReplyCase {
    const char* name;
    std::int64_t restAtMicros;  // after the first request has left the line
    std::int64_t waitedMicros;  // how long the next call waits before it sends
};

class CutReplyTest : public ProtocolTest, public ::testing::WithParamInterface<CutReplyCase> {};

const Bytes kDiReply = Framed({0x5A, 0x03, 0x08, 0x21, 0xA4, 0x01});

TEST_P(CutReplyTest, CostsOneCallNotTheNext) {
    const CutReplyCase& c = GetParam();
    Open(100);
    // 3 bytes in time, 5 after the 110 ms the reply had in all.
    Answer(6, {{Ms(1), Head(kDiReply, 3)}, {c.restAtMicros, Tail(kDiReply, 3)}});
    LineStates states = {};
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_FAILED);
    const std::int64_t cutAt = scripted::NowMicros();

    Mark();
    AnswerRequest(6, kDiReply);
    EXPECT_EQ(TORVIQ_GetDeviceDI(device, 3, states), RESULT_OK);
    EXPECT_EQ(states[2], 1);
    std::vector<scripted::Op> writes;
    for (const scripted::Op& op : OpsSinceMark()) {
        if (op.name == "SendBytes") writes.push_back(op);
    }
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].atMicros - cutAt, c.waitedMicros);
    EXPECT_THAT(Queued(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rests, CutReplyTest,
                         ::testing::Values(
                             // Comes 4 ms after the cut: waited for until it is in.
                             CutReplyCase{"ArrivesSoon", Ms(114), Ms(4)},
                             // Never comes: 5 bytes' 5 ms on the line and one 10 ms step.
                             CutReplyCase{"NeverComes", Ms(5000), Ms(15)}),
                         CaseName());

}  // namespace
}  // namespace protocol_test
