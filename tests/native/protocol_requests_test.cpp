// Every module command through its export: the request it writes and the
// reply it accepts byte for byte, what it decodes into the caller's
// variables, and how addresses, channels and values reach the wire.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "protocol_support.h"

using ::testing::ElementsAreArray;

namespace protocol_test {
namespace {

// One request and reply pair as a row of the table. Both frames are compared whole, so a row pins
// the length byte, the checksum and the tail as well as the payload.
struct ExchangeCase {
    const char* name;
    // Sets the caller's inputs before the call (may be empty).
    std::function<void(CallerVariables&)> prepare;
    // Gets the same variables that prepare filled, and must return RESULT_OK for the row to pass.
    std::function<int(TORVIQ_HANDLE, CallerVariables&)> call;
    // The complete frame. Its size also tells the scripted module how many bytes to wait for
    // before it answers.
    Bytes request;
    Bytes reply;
    // Applies to the caller's variables what the reply decodes to (empty: the
    // call writes nothing).
    std::function<void(CallerVariables&)> decoded;
};

class WorkedExampleTest : public ProtocolTest,
                          public ::testing::WithParamInterface<ExchangeCase> {};

// Builds the expected variables on a copy and compares the whole struct afterwards. A call that
// writes one slot too many, or touches a field it should leave alone, therefore fails just as a
// wrongly decoded value does.
TEST_P(WorkedExampleTest, OneRequestOneReplyDecodedIntoTheCallersVariables) {
    const ExchangeCase& c = GetParam();
    Open();
    // Armed before the call, because the call itself sends the request and waits for the reply. A
    // request of any other length would get no answer.
    AnswerRequest(static_cast<int>(c.request.size()), c.reply);
    CallerVariables variables;
    variables.FillWithCanary();
    if (c.prepare) c.prepare(variables);
    // Copied after prepare and before the call, so the inputs and the canary both count as content
    // that must survive. Only decoded may change the copy.
    CallerVariables expected = variables;
    if (c.decoded) c.decoded(expected);

    EXPECT_EQ(c.call(device, variables), RESULT_OK);

    EXPECT_THAT(Sent(), ElementsAreArray(c.request));
    ExpectOneRequestSent(c.request);
    EXPECT_EQ(MicrosSinceRequestLeft(), 0);  // taken the moment it is complete
    EXPECT_THAT(Queued(), ::testing::IsEmpty());
    EXPECT_EQ(variables, expected);
}

// Writes as many entries as the list holds, starting at index 0, and leaves later ones alone.
// There is no bound check, so a list must not be longer than v.states.
void SetStates(CallerVariables& v, const std::vector<int>& states) {
    for (std::size_t i = 0; i < states.size(); ++i) v.states[i] = static_cast<BYTE>(states[i]);
}

// What kInfoReply decodes to. Each word is sent low byte first: 0x2C, 0x01 is 0x012C, or 300, and
// 0xFF, 0xFF is 65535.
void InfoFrom300(CallerVariables& v) {
    v.info.wordA = 300;
    v.info.wordB = 65535;
    v.info.wordC = 0;
    v.info.byteA = 7;
    v.info.byteB = 8;
    v.info.byteC = 9;  // spare keeps the canary
}

// The states packed in the bytes 0x3C, 0x01, lowest bit first. 0x3C is binary 00111100, which sets
// states 2 to 5, and bit 0 of the second byte sets state 8.
void StatesOf3C01(CallerVariables& v) {
    SetStates(v, {0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
}

// 15 bytes in all, which is the 0x0F in byte 2. The bytes before the checksum add up to 0x2AC; its
// low byte 0xAC plus the tail 0x24 gives the checksum 0xD0.
const Bytes kInfoReply = {0x5A, 0x00, 0x0F, 0x00, 0x2C, 0x01, 0xFF, 0xFF,
                          0x00, 0x00, 0x07, 0x08, 0x09, 0xD0, 0x24};
// Four bytes of head, one further byte, two bytes for each of four channels, checksum and tail
// make the 15 bytes of 0x0F. The first pair 0x23, 0x01 is 0x0123, or 291.
const Bytes kReadAdReply = {0x5A, 0x01, 0x0F, 0x60, 0x00, 0x23, 0x01, 0xFF,
                            0x0F, 0x00, 0x80, 0xFF, 0xFF, 0x9E, 0x24};

// Leaves only the reserved argument open, so that two rows can pass 0 and INT_MIN and expect the
// same request. The channel range includes both ends: 0 to 3 asks for four values.
int ReadChannels0To3(TORVIQ_HANDLE d, CallerVariables& v, int reserved) {
    return TORVIQ_ReadDeviceAD(d, 1, v.values, reserved, 0, 3);
}

// Sets just the four slots that were asked for. The remaining slots of v.values keep the canary,
// which shows that the call stops after the last channel.
void ValuesOfReadAdExample(CallerVariables& v) {
    v.values[0] = 291;
    v.values[1] = 4095;
    v.values[2] = 32768;
    v.values[3] = 65535;
}

// Checksums written out here include the tail: for 0xA5, 0x01, 0x06, 0x00 the sum is 0xAC, and
// adding 0x24 gives 0xD0. The row for module 5 has 0x07 and 0x09 in bytes 1 and 3 of its reply and
// still expects success, so a check of those two bytes against the request would break it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedExampleTest,
    ::testing::Values(
        ExchangeCase{
            "GetInfoModule1",
            {},
            [](TORVIQ_HANDLE d, CallerVariables& v) { return TORVIQ_GetDeviceInfo(d, 1, &v.info); },
            {0xA5, 0x01, 0x06, 0x00, 0xD0, 0x24},
            kInfoReply,
            InfoFrom300},
        ExchangeCase{
            "GetInfoModule5ReplyWithOtherBytes1And3",
            {},
            [](TORVIQ_HANDLE d, CallerVariables& v) { return TORVIQ_GetDeviceInfo(d, 5, &v.info); },
            {0xA5, 0x05, 0x06, 0x00, 0xD4, 0x24},
            {0x5A, 0x07, 0x0F, 0x09, 0x2C, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x07, 0x08, 0x09, 0xE0,
             0x24},
            InfoFrom300},
        ExchangeCase{
            "SetInfoSendsOnlyTheThreeBytes",
            [](CallerVariables& v) {
                // Only the byte fields are set. The words still hold the canary, so a request that
                // carried them too would differ in length and content from the nine bytes
                // expected.
                v.info.byteA = 0x10;
                v.info.byteB = 0x20;
                v.info.byteC = 0x30;
            },
            [](TORVIQ_HANDLE d, CallerVariables& v) { return TORVIQ_SetDeviceInfo(d, 1, &v.info); },
            {0xA5, 0x01, 0x09, 0x01, 0x10, 0x20, 0x30, 0x34, 0x24},
            Framed({0x5A, 0x01, 0x06, 0x01}),
            {}},
        ExchangeCase{
            "SetInfoSendsLowBytes",
            [](CallerVariables& v) {
                // Values that do not fit a byte are cut to their low eight bits: 0x1FF goes out as
                // 0xFF, -1 as 0xFF and 256 as 0x00.
                v.info.byteA = 0x1FF;
                v.info.byteB = -1;
                v.info.byteC = 256;
            },
            [](TORVIQ_HANDLE d, CallerVariables& v) { return TORVIQ_SetDeviceInfo(d, 1, &v.info); },
            {0xA5, 0x01, 0x09, 0x01, 0xFF, 0xFF, 0x00, 0xD2, 0x24},
            kSixByteReply,
            {}},
        ExchangeCase{"ReadAdChannels0To3",
                     {},
                     [](TORVIQ_HANDLE d, CallerVariables& v) { return ReadChannels0To3(d, v, 0); },
                     {0xA5, 0x01, 0x08, 0x60, 0x00, 0x03, 0x35, 0x24},
                     kReadAdReply,
                     ValuesOfReadAdExample},
        ExchangeCase{
            "ReadAdReservedHasNoEffect",
            {},
            [](TORVIQ_HANDLE d, CallerVariables& v) { return ReadChannels0To3(d, v, INT_MIN); },
            {0xA5, 0x01, 0x08, 0x60, 0x00, 0x03, 0x35, 0x24},
            kReadAdReply,
            ValuesOfReadAdExample},
        ExchangeCase{"ReadAdOneChannelByte4NotExamined",
                     {},
                     [](TORVIQ_HANDLE d, CallerVariables& v) {
                         // A range of one channel gives one value, stored in values[0] and not in
                         // values[7]: slots count from the first channel asked for. The 0xEE in
                         // byte 4 of the reply must not matter.
                         return TORVIQ_ReadDeviceAD(d, 1, v.values, 0, 7, 7);
                     },
                     Framed({0xA5, 0x01, 0x08, 0x60, 0x07, 0x07}),
                     Framed({0x5A, 0x01, 0x09, 0x60, 0xEE, 0x34, 0x12}),
                     [](CallerVariables& v) { v.values[0] = 0x1234; }},
        ExchangeCase{
            "WriteDa800Channel2",
            {},
            [](TORVIQ_HANDLE d, CallerVariables&) { return TORVIQ_WriteDeviceDA(d, 1, 800, 2); },
            {0xA5, 0x01, 0x09, 0x31, 0x02, 0x20, 0x03, 0x29, 0x24},
            {0x5A, 0x01, 0x06, 0x31, 0xB6, 0x24},
            {}},
        ExchangeCase{"GetDaChannel2",
                     {},
                     [](TORVIQ_HANDLE d, CallerVariables& v) {
                         // The reply's 0x20, 0x03 is 0x0320, or 800, the same byte order in which
                         // WriteDa800Channel2 sends that value.
                         return TORVIQ_GetDeviceDAVal(d, 1, &v.value, 2);
                     },
                     {0xA5, 0x01, 0x07, 0x30, 0x02, 0x03, 0x24},
                     {0x5A, 0x01, 0x08, 0x30, 0x20, 0x03, 0xDA, 0x24},
                     [](CallerVariables& v) { v.value = 800; }},
        ExchangeCase{
            "SetDoModule2",
            [](CallerVariables& v) {
                // State i travels as bit i % 8 of byte i / 8. States 0, 2 and 7 make 1 + 4 + 128 =
                // 0x85, and state 15 alone makes the second byte 0x80.
                SetStates(v, {1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1});
            },
            [](TORVIQ_HANDLE d, CallerVariables& v) { return TORVIQ_SetDeviceDO(d, 2, v.states); },
            {0xA5, 0x02, 0x08, 0x11, 0x85, 0x80, 0xE9, 0x24},
            {0x5A, 0x02, 0x06, 0x11, 0x97, 0x24},
            {}},
        ExchangeCase{
            "GetDiModule2",
            {},
            [](TORVIQ_HANDLE d, CallerVariables& v) { return TORVIQ_GetDeviceDI(d, 2, v.states); },
            {0xA5, 0x02, 0x06, 0x21, 0xF2, 0x24},
            {0x5A, 0x02, 0x08, 0x21, 0x3C, 0x01, 0xE6, 0x24},
            StatesOf3C01},
        ExchangeCase{
            "GetDoModule2",
            {},
            [](TORVIQ_HANDLE d, CallerVariables& v) { return TORVIQ_GetDeviceDO(d, 2, v.states); },
            {0xA5, 0x02, 0x06, 0x10, 0xE1, 0x24},
            {0x5A, 0x02, 0x08, 0x10, 0x3C, 0x01, 0xD5, 0x24},
            StatesOf3C01},
        ExchangeCase{
            "GetDiModule3",
            {},
            [](TORVIQ_HANDLE d, CallerVariables& v) { return TORVIQ_GetDeviceDI(d, 3, v.states); },
            {0xA5, 0x03, 0x06, 0x21, 0xF3, 0x24},
            Framed({0x5A, 0x03, 0x08, 0x21, 0x00, 0x00}),
            [](CallerVariables& v) { SetStates(v, std::vector<int>(16, 0)); }}),
    CaseName());

class InfoRoundTripTest : public ProtocolTest {};

// Passes the record from one call to the next untouched. 0xF7 and 0x80 have their top bit set, so
// the test also shows that such bytes come back on the wire unchanged.
TEST_F(InfoRoundTripTest, RecordReadAndPassedBackSendsTheThreeBytesRead) {
    Open();
    AnswerRequest(
        6, Framed({0x5A, 0x01, 0x0F, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7, 0x80, 0x01}));
    // A start value that none of the replied bytes or words can decode to, so a field the call
    // failed to fill would be sent as 0xFF and be noticed.
    DeviceInfo info = {-1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(TORVIQ_GetDeviceInfo(device, 1, &info), RESULT_OK);

    // Moves the mark past the first exchange. Otherwise Sent() would return the six bytes of the
    // read request in front of the nine of the write.
    Mark();
    AnswerRequest(9, kSixByteReply);
    EXPECT_EQ(TORVIQ_SetDeviceInfo(device, 1, &info), RESULT_OK);
    EXPECT_THAT(Sent(), ElementsAreArray(Framed({0xA5, 0x01, 0x09, 0x01, 0xF7, 0x80, 0x01})));
}

// Only the low byte of the address argument is sent, by every command.
struct AddressCase {
    const char* name;
    int address;
    // The address modulo 256: 0x103 gives 0x03, -1 gives 0xFF and INT_MIN gives 0x00.
    BYTE sent;
};

class AddressByteTest : public ProtocolTest,
                        public ::testing::WithParamInterface<std::tuple<ModuleCall, AddressCase>> {
};

// No answer is armed and the call's result is ignored, since only the written frame counts here.
// The short time-out keeps the wait for a reply that never comes small.
TEST_P(AddressByteTest, RequestCarriesTheLowByteOfTheAddress) {
    const auto& [operation, address] = GetParam();
    Open(10);
    CallerVariables variables;
    variables.FillWithCanary();

    operation.call(device, address.address, variables);

    const Bytes sent = Sent();
    // Has to stop the test on a mismatch, because the lines below index into the frame.
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(operation.requestLength));
    EXPECT_EQ(sent[1], address.sent);
    EXPECT_EQ(sent[2], operation.requestLength);
    EXPECT_EQ(sent[3], operation.command);
    // Rebuilds the checksum and tail from the frame's own leading bytes and compares the result
    // with what was sent. This checks each command's framing without a literal request for every
    // pair of command and address.
    EXPECT_THAT(sent, ElementsAreArray(Framed(Head(sent, sent.size() - 2))));
}

// Runs each module call with each of the six addresses, so a command added to ModuleCalls() is
// covered without a change here.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressByteTest,
    ::testing::Combine(
        ::testing::ValuesIn(ModuleCalls()),
        ::testing::Values(AddressCase{"Zero", 0, 0x00}, AddressCase{"Largest", 255, 0xFF},
                          AddressCase{"Hex103", 0x103, 0x03}, AddressCase{"Minus1", -1, 0xFF},
                          AddressCase{"Hex100", 256, 0x00}, AddressCase{"IntMin", INT_MIN, 0x00})),
    [](const auto& info) {
        // Joins both names into one that is unique for the pair. GoogleTest accepts only letters,
        // digits and underscores in it, hence spellings such as Minus1.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The payload of a request for arguments outside one byte or 16 bits.
struct EncodingCase {
    const char* name;
    std::function<int(TORVIQ_HANDLE)> call;
    Bytes request;
};

class PayloadEncodingTest : public ProtocolTest,
                            public ::testing::WithParamInterface<EncodingCase> {};

// As no reply is armed, the result of the call says nothing and is dropped. The request must still
// have gone out, so these arguments may not be rejected beforehand.
TEST_P(PayloadEncodingTest, RequestCarriesTheLowBytes) {
    Open(10);
    GetParam().call(device);
    EXPECT_THAT(Sent(), ElementsAreArray(GetParam().request));
}

// The payload is channel, low byte, high byte, and must have three entries, since they are indexed
// without a check. For 0x12345678 the value bytes are 0x78, 0x56; the upper half is lost.
EncodingCase WriteDa(const char* name, int value, int channel, Bytes payload) {
    return {
        name,
        [value, channel](TORVIQ_HANDLE d) { return TORVIQ_WriteDeviceDA(d, 1, value, channel); },
        Framed({0xA5, 0x01, 0x09, 0x31, payload[0], payload[1], payload[2]})};
}

// The value argument needs somewhere to point, but nothing is read from it afterwards: the case
// looks at the channel byte of the request alone.
EncodingCase GetDa(const char* name, int channel, BYTE sent) {
    return {name,
            [channel](TORVIQ_HANDLE d) {
                int value = 0;
                return TORVIQ_GetDeviceDAVal(d, 1, &value, channel);
            },
            Framed({0xA5, 0x01, 0x07, 0x30, sent})};
}

// The range is judged on the arguments and not on the bytes sent. Channels 250 to 300 go out as
// 0xFA, 0x2C, where the last byte is below the first; a check on those bytes would take the range
// for reversed and send nothing.
EncodingCase ReadAd(const char* name, int first, int last, BYTE firstSent, BYTE lastSent) {
    return {name,
            [first, last](TORVIQ_HANDLE d) {
                int values[CallerVariables::kValueSlots];
                return TORVIQ_ReadDeviceAD(d, 1, values, 0, first, last);
            },
            Framed({0xA5, 0x01, 0x08, 0x60, firstSent, lastSent})};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadEncodingTest,
    ::testing::Values(WriteDa("WriteDaValue65536", 65536, 0, {0x00, 0x00, 0x00}),
                      WriteDa("WriteDaValueMinus1", -1, 0, {0x00, 0xFF, 0xFF}),
                      WriteDa("WriteDaValueMinus32768", -32768, 0, {0x00, 0x00, 0x80}),
                      WriteDa("WriteDaValueIntMin", INT_MIN, 0, {0x00, 0x00, 0x00}),
                      WriteDa("WriteDaValueHex12345678", 0x12345678, 0, {0x00, 0x78, 0x56}),
                      WriteDa("WriteDaChannel258", 800, 258, {0x02, 0x20, 0x03}),
                      WriteDa("WriteDaChannelMinus1", 800, -1, {0xFF, 0x20, 0x03}),
                      GetDa("GetDaChannel258", 258, 0x02), GetDa("GetDaChannelMinus1", -1, 0xFF),
                      GetDa("GetDaChannel255", 255, 0xFF),
                      ReadAd("ReadAdChannels258To259", 258, 259, 0x02, 0x03),
                      ReadAd("ReadAdChannelsMinus1To0", -1, 0, 0xFF, 0x00),
                      ReadAd("ReadAdChannels250To300", 250, 300, 0xFA, 0x2C)),
    CaseName());

// Replied 16-bit values are unsigned: they reach the caller as 0 to 65535.
struct ValueCase {
    const char* name;
    // The byte that comes first on the wire; value is low + 256 * high.
    BYTE low;
    BYTE high;
    int value;
};

class ReplyValueTest : public ProtocolTest, public ::testing::WithParamInterface<ValueCase> {};

// The variable starts at -1, a value outside 0 to 65535, so a call that reports success without
// storing anything cannot pass.
TEST_P(ReplyValueTest, GetDaDecodesLowByteFirstNeverNegative) {
    const ValueCase& c = GetParam();
    Open();
    AnswerRequest(7, Framed({0x5A, 0x01, 0x08, 0x30, c.low, c.high}));
    int value = -1;
    EXPECT_EQ(TORVIQ_GetDeviceDAVal(device, 1, &value, 0), RESULT_OK);
    EXPECT_EQ(value, c.value);
}

// The second channel carries the same two bytes swapped, so mixing up the channels or the byte
// order shows. For Hex1234 the results are 0x1234 and 0x3412, or 13330.
TEST_P(ReplyValueTest, ReadAdDecodesEveryChannelLowByteFirstNeverNegative) {
    const ValueCase& c = GetParam();
    Open();
    AnswerRequest(8, Framed({0x5A, 0x01, 0x0B, 0x60, 0x00, c.low, c.high, c.high, c.low}));
    int values[2] = {-1, -1};
    EXPECT_EQ(TORVIQ_ReadDeviceAD(device, 1, values, 0, 0, 1), RESULT_OK);
    EXPECT_EQ(values[0], c.value);
    EXPECT_EQ(values[1], c.low * 256 + c.high);
}

// The single bytes must be unsigned too: the last one, 0xFF, has to arrive as 255 and not as -1.
// The spare field has no byte in the reply and keeps its start value.
TEST_P(ReplyValueTest, GetInfoDecodesEachWordLowByteFirstNeverNegative) {
    const ValueCase& c = GetParam();
    Open();
    AnswerRequest(6, Framed({0x5A, 0x01, 0x0F, 0x00, c.low, c.high, c.low, c.high, c.low, c.high,
                             c.high, c.low, 0xFF}));
    DeviceInfo info = {-1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(TORVIQ_GetDeviceInfo(device, 1, &info), RESULT_OK);
    EXPECT_EQ(info.wordA, c.value);
    EXPECT_EQ(info.wordB, c.value);
    EXPECT_EQ(info.wordC, c.value);
    EXPECT_EQ(info.byteA, c.high);
    EXPECT_EQ(info.byteB, c.low);
    EXPECT_EQ(info.byteC, 255);
    EXPECT_EQ(info.spare, -1);
}

// 0x7FFF and 0x8000 lie on either side of the sign bit. Decoding through a signed 16-bit type
// would pass the first and turn the second into -32768.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyValueTest,
                         ::testing::Values(ValueCase{"Zero", 0x00, 0x00, 0},
                                           ValueCase{"One", 0x01, 0x00, 1},
                                           ValueCase{"Hex7FFF", 0xFF, 0x7F, 32767},
                                           ValueCase{"Hex8000", 0x00, 0x80, 32768},
                                           ValueCase{"HexFFFF", 0xFF, 0xFF, 65535},
                                           ValueCase{"Hex1234", 0x34, 0x12, 0x1234}),
                         CaseName());

}  // namespace
}  // namespace protocol_test
