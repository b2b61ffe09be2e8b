// The caller's variables: left exactly as they were after RESULT_FAILED and
// RESULT_NO_REPLY, inputs never written, and null pointers refused before
// any I/O.
#include <string>
#include <tuple>

#include "protocol_support.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace protocol_test {
namespace {

// How a reply of the operation's length goes wrong.
struct Fault {
    const char* name;
    // The bytes the module sends for a valid reply of that length; none
    // for a silent line.
    Bytes (*reply)(const Bytes& valid);
    // What the exported call must return when it meets this fault.
    int result;
};

Bytes Nothing(const Bytes&) {
    return {};
}
Bytes LastByteMissing(const Bytes& valid) {
    return Head(valid, valid.size() - 1);
}
// Flipping one bit of the second last byte always makes it differ from the right checksum,
// whatever the reply holds.
Bytes ChecksumOff(const Bytes& valid) {
    Bytes reply = valid;
    reply[reply.size() - 2] ^= 0x01;
    return reply;
}
// Framed closes the changed body with a new checksum and tail, so the length byte is the only
// thing wrong. An eight-byte reply claims 9 in byte 2 but still arrives as eight bytes.
Bytes LengthByteOff(const Bytes& valid) {
    Bytes body = Head(valid, valid.size() - 2);
    body[2] = static_cast<BYTE>(body[2] + 1);
    return Framed(body);
}
// Replies start with 0x5A; 0xA5 is the head of a request. The checksum is made anew here as well,
// so it cannot be what fails the call.
Bytes HeadOff(const Bytes& valid) {
    Bytes body = Head(valid, valid.size() - 2);
    body[0] = 0xA5;
    return Framed(body);
}
Bytes TailOff(const Bytes& valid) {
    Bytes reply = valid;
    reply.back() = 0x00;
    return reply;
}

// Silence alone gives RESULT_NO_REPLY; once some bytes have arrived, even an incomplete reply
// gives RESULT_FAILED.
const Fault kFaults[] = {
    {"Silent", Nothing, RESULT_NO_REPLY},        {"Incomplete", LastByteMissing, RESULT_FAILED},
    {"BadChecksum", ChecksumOff, RESULT_FAILED}, {"BadLengthByte", LengthByteOff, RESULT_FAILED},
    {"BadHead", HeadOff, RESULT_FAILED},         {"BadTail", TailOff, RESULT_FAILED},
};

// Runs every module operation against every fault, so a new row in kFaults is tried on all of
// them.
class FailedCallTest : public ProtocolTest,
                       public ::testing::WithParamInterface<std::tuple<ModuleCall, Fault>> {};

TEST_P(FailedCallTest, LeavesEveryCallerVariableUnchanged) {
    const auto& [operation, fault] = GetParam();
    Open();
    const Bytes reply = fault.reply(ValidReply(operation.replyLength, 0xF0));
    // With no answer set up for the silent case, the call has to run into its time out.
    if (!reply.empty()) AnswerRequest(operation.requestLength, reply);
    CallerVariables variables;
    // Filled before the copy is taken, so a write to any output, or to an input, shows up as a
    // difference.
    variables.FillWithCanary();
    const CallerVariables before = variables;

    EXPECT_EQ(operation.call(device, 1, variables), fault.result);

    EXPECT_EQ(variables, before);
    // Exactly one request's worth of bytes: the call got as far as sending, and did not send again
    // after the bad reply.
    EXPECT_EQ(Sent().size(), static_cast<std::size_t>(operation.requestLength));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedCallTest,
                         ::testing::Combine(::testing::ValuesIn(ModuleCalls()),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             // Joins both names, as in an ending of _BadTail, since each operation
                             // meets each fault and test names must be unique.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A null output or input pointer: RESULT_FAILED before the line is touched,
// with a reply already waiting on the line to show that nothing is read.
struct NullPointerCase {
    const char* name;
    int (*call)(TORVIQ_HANDLE);
};

class NullPointerTest : public ProtocolTest,
                        public ::testing::WithParamInterface<NullPointerCase> {};

// The device is opened first so that the null pointer is the only reason to fail.
TEST_P(NullPointerTest, FailsWithoutTouchingTheLine) {
    Open();
    line->Queue(ValidReply(15));

    EXPECT_EQ(GetParam().call(device), RESULT_FAILED);

    EXPECT_THAT(OpsSinceMark(), IsEmpty());
    // An untouched queue also rules out a discard of stale input, which the analog read does
    // before it sends.
    EXPECT_THAT(Queued(), ElementsAreArray(ValidReply(15)));
}

// The other arguments are valid, such as channels 0 to 3 for the analog read, because a reversed
// range would give RESULT_FAILED too and hide a missing null check.
INSTANTIATE_TEST_SUITE_P(
    Cases, NullPointerTest,
    ::testing::Values(
        NullPointerCase{
            "ReadAdValues",
            [](TORVIQ_HANDLE d) { return TORVIQ_ReadDeviceAD(d, 1, nullptr, 0, 0, 3); }},
        NullPointerCase{"GetDaValue",
                        [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDAVal(d, 1, nullptr, 0); }},
        NullPointerCase{"GetInfoInfo",
                        [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceInfo(d, 1, nullptr); }},
        NullPointerCase{"SetInfoInfo",
                        [](TORVIQ_HANDLE d) { return TORVIQ_SetDeviceInfo(d, 1, nullptr); }},
        NullPointerCase{"SetDoStates",
                        [](TORVIQ_HANDLE d) { return TORVIQ_SetDeviceDO(d, 1, nullptr); }},
        NullPointerCase{"GetDoStates",
                        [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDO(d, 1, nullptr); }},
        NullPointerCase{"GetDiStates",
                        [](TORVIQ_HANDLE d) { return TORVIQ_GetDeviceDI(d, 1, nullptr); }}),
    CaseName());

}  // namespace
}  // namespace protocol_test
