// The 16 line states: packed for the outputs as weighted sums modulo 256,
// unpacked from a reply as one 0 or 1 per bit.
#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "protocol_support.h"

using ::testing::ElementsAreArray;

namespace protocol_test {
namespace {

struct PackingCase {
    const char* name;
    std::vector<int> states;  // lines 0 to 15
    BYTE low;
    BYTE high;
};

// Sixteen entries, all 0 but one. It serves both as states to send and as states expected from a
// reply; the line must be 0 to 15, since the index is not checked.
std::vector<int> Only(int line, int entry) {
    std::vector<int> states(16, 0);
    states[static_cast<std::size_t>(line)] = entry;
    return states;
}

class LinePackingTest : public ProtocolTest, public ::testing::WithParamInterface<PackingCase> {};

TEST_P(LinePackingTest, SetDoSendsWeightedSumsAndLeavesTheStatesAlone) {
    const PackingCase& c = GetParam();
    Open();
    AnswerRequest(8, kSixByteReply);
    LineStates states;
    // The cases use entries of 0 to 255, so the cast to unsigned char loses nothing.
    for (int i = 0; i < 16; ++i) states[i] = static_cast<unsigned char>(c.states[i]);
    LineStates before;
    // LineStates is an array and cannot be copied by assignment, so the entries are copied one by
    // one for the comparison after the call.
    std::copy(std::begin(states), std::end(states), std::begin(before));

    EXPECT_EQ(TORVIQ_SetDeviceDO(device, 2, states), RESULT_OK);

    EXPECT_THAT(Sent(), ElementsAreArray(Framed({0xA5, 0x02, 0x08, 0x11, c.low, c.high})));
    EXPECT_THAT(states, ElementsAreArray(before));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinePackingTest,
    ::testing::Values(PackingCase{"AllClear", std::vector<int>(16, 0), 0x00, 0x00},
                      PackingCase{"AllSet", std::vector<int>(16, 1), 0xFF, 0xFF},
                      PackingCase{
                          "Example", {1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0x85, 0x80},
                      PackingCase{"Line0Only", Only(0, 1), 0x01, 0x00},
                      PackingCase{"Line8Only", Only(8, 1), 0x00, 0x01},
                      PackingCase{"Line15Only", Only(15, 1), 0x00, 0x80},
                      PackingCase{"Entry2ForLine0SetsLine1", Only(0, 2), 0x02, 0x00},
                      PackingCase{"Entry3ForLine0", Only(0, 3), 0x03, 0x00},
                      PackingCase{"Entry255ForLine0", Only(0, 255), 0xFF, 0x00},
                      PackingCase{"Entry2ForLine7AddsNothing", Only(7, 2), 0x00, 0x00},
                      PackingCase{"Entry3ForLine7", Only(7, 3), 0x80, 0x00},
                      PackingCase{"Entry2ForLine15AddsNothing", Only(15, 2), 0x00, 0x00},
                      PackingCase{"Entry5ForLine9", Only(9, 5), 0x00, 0x0A},
                      PackingCase{"CarryWrapsWithinTheByte",
                                  {1, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  0xFF,
                                  0x00},
                      PackingCase{"AllEntries255", std::vector<int>(16, 255), 0x01, 0x01}),
    CaseName());

// A reply's two state bytes spread over the 16 entries, for both reading
// commands, over entries that held other values before.
struct UnpackingCase {
    const char* name;
    BYTE low;
    BYTE high;
    std::vector<int> states;
};

struct LineReader {
    const char* name;
    BYTE command;
    // The array parameter is really a pointer, so what the export writes lands in the test's own
    // array.
    int (*read)(TORVIQ_HANDLE, int, LineStates);
};

const LineReader kReaders[] = {
    {"GetDO", 0x10,
     [](TORVIQ_HANDLE d, int a, LineStates s) { return TORVIQ_GetDeviceDO(d, a, s); }},
    {"GetDI", 0x21,
     [](TORVIQ_HANDLE d, int a, LineStates s) { return TORVIQ_GetDeviceDI(d, a, s); }},
};

// Runs each of the 8 reply patterns through both reading commands, which must decode alike.
class LineUnpackingTest
    : public ProtocolTest,
      public ::testing::WithParamInterface<std::tuple<LineReader, UnpackingCase>> {};

TEST_P(LineUnpackingTest, EveryEntryBecomesItsBitAsZeroOrOne) {
    const auto& [reader, c] = GetParam();
    Open();
    // The reply repeats the command of the request, so it has to be built per reader. Its length
    // byte 0x08 counts the whole frame: six bytes here and the two that Framed adds.
    AnswerRequest(6, Framed({0x5A, 0x02, 0x08, reader.command, c.low, c.high}));
    LineStates states;
    // Presets the entries to 0xF0 to 0xFF. None of these is 0 or 1, so an entry that is skipped,
    // or only has its lowest bit changed, shows up.
    for (int i = 0; i < 16; ++i) states[i] = static_cast<unsigned char>(0xF0 + i);

    EXPECT_EQ(reader.read(device, 2, states), RESULT_OK);

    EXPECT_THAT(Sent(), ElementsAreArray(Framed({0xA5, 0x02, 0x06, reader.command})));
    EXPECT_THAT(states, ElementsAreArray(c.states));
}

// The names give the two bytes in the order they are sent, low first: Hex0001 is low 0x00 and high
// 0x01, hence entry 8. In Example3C01, 0x3C has bits 2 to 5 set and 0x01 sets entry 8. In
// AlternatingA55A, 0xA5 sets entries 0, 2, 5 and 7, and 0x5A sets 9, 11, 12 and 14.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineUnpackingTest,
    ::testing::Combine(
        ::testing::ValuesIn(kReaders),
        ::testing::Values(UnpackingCase{"AllClear", 0x00, 0x00, std::vector<int>(16, 0)},
                          UnpackingCase{"AllSet", 0xFF, 0xFF, std::vector<int>(16, 1)},
                          UnpackingCase{"Hex0001SetsEntry8Alone", 0x00, 0x01, Only(8, 1)},
                          UnpackingCase{"HexFF00SetsEntries0To7",
                                        0xFF,
                                        0x00,
                                        {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
                          UnpackingCase{"Hex0100SetsEntry0Alone", 0x01, 0x00, Only(0, 1)},
                          UnpackingCase{"Hex0080SetsEntry15Alone", 0x00, 0x80, Only(15, 1)},
                          UnpackingCase{"Example3C01",
                                        0x3C,
                                        0x01,
                                        {0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
                          UnpackingCase{"AlternatingA55A",
                                        0xA5,
                                        0x5A,
                                        {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0}})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace protocol_test
