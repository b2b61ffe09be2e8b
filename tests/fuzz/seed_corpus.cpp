// The seed inputs of the line fuzzer: the documented example exchanges of
// every command with valid replies, and the timing and length cases around
// them. Each is run through the same checks as a fuzz input and must give
// its expected result, so the checks are known to accept correct calls.
// With a folder argument the seeds are also written there, one file each.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frame.h"
#include "line_script.h"
#include "module_call.h"
#include "torviq_dll.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::Operation;

constexpr int kTimeoutMs = 300;  // a budget of 30 steps of 10 ms

struct Seed {
    const char* name;
    fuzz::LineScript script;
    int expected;
};

fuzz::LineScript Call(Operation operation, int address, int first = 0, int last = 0) {
    fuzz::LineScript script;
    script.operation = operation;
    script.address = address;
    script.first = first;
    script.last = last;
    script.timeoutMs = kTimeoutMs;
    return script;
}

fuzz::LineScript Arriving(fuzz::LineScript script, int atMs, const Bytes& bytes) {
    script.chunks.push_back({atMs, bytes});
    return script;
}

// A frame around `payload`: head, address, length, command, payload,
// checksum, tail.
Bytes Frame(std::uint8_t head, std::uint8_t address, std::uint8_t command, const Bytes& payload) {
    Bytes frame = {head, address, static_cast<std::uint8_t>(payload.size() + 6), command};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(torviq_sim::Checksum(frame.data(), frame.size()));
    frame.push_back(torviq_sim::kTail);
    return frame;
}

Bytes Reply(std::uint8_t address, std::uint8_t command, const Bytes& payload) {
    return Frame(0x5A, address, command, payload);
}

// What a line that echoes the request sends back ahead of the reply.
Bytes Request(std::uint8_t address, std::uint8_t command, const Bytes& payload) {
    return Frame(0xA5, address, command, payload);
}

// An analog read reply for `channels` channels, channel k reading k * 257.
Bytes AnalogReply(int channels) {
    Bytes payload = {0x00};
    for (int k = 0; k < channels; ++k)
        payload.insert(payload.end(), {Bytes::value_type(k), Bytes::value_type(k)});
    return Reply(0x01, 0x60, payload);
}

std::vector<Seed> Seeds() {
    const Bytes analogExample = {0x5A, 0x01, 0x0F, 0x60, 0x00, 0x23, 0x01, 0xFF,
                                 0x0F, 0x00, 0x80, 0xFF, 0xFF, 0x9E, 0x24};
    const Bytes inputsExample = {0x5A, 0x02, 0x08, 0x21, 0x3C, 0x01, 0xE6, 0x24};
    const Bytes readBackExample = {0x5A, 0x01, 0x08, 0x30, 0x20, 0x03, 0xDA, 0x24};

    fuzz::LineScript setInfo = Call(Operation::SetInfo, 1);
    setInfo.callerData = {0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x30};
    fuzz::LineScript setOutputs = Call(Operation::SetDO, 2);
    setOutputs.callerData = {1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};

    fuzz::LineScript staleBeforeRead = Arriving(Call(Operation::ReadAD, 1, 0, 3), 2, analogExample);
    staleBeforeRead.queuedBefore = {0x24, 0x5A, 0x01, 0x08, 0x30};
    // A late reply of another module queued before the call: dropped, and
    // the answer that follows is taken.
    fuzz::LineScript staleReplyBeforeInputs = Arriving(Call(Operation::GetDI, 2), 4, inputsExample);
    staleReplyBeforeInputs.queuedBefore = Reply(0x07, 0x21, {0xFF, 0xFF});
    // A write held up for its whole time-out, the call's budget: given up,
    // no reply awaited.
    fuzz::LineScript heldUpWrite = Arriving(Call(Operation::GetDI, 2), 2, inputsExample);
    heldUpWrite.writeEnd = fake::WriteEnd::HeldUp;
    fuzz::LineScript tooShortTimeout = Arriving(Call(Operation::GetDI, 2), 0, inputsExample);
    tooShortTimeout.timeoutMs = 5;

    fuzz::LineScript inPieces = Call(Operation::GetDA, 1, 2);
    inPieces.chunks = {{10, Bytes(readBackExample.begin(), readBackExample.begin() + 3)},
                       {40, Bytes(readBackExample.begin() + 3, readBackExample.begin() + 5)},
                       {306, Bytes(readBackExample.begin() + 5, readBackExample.end())}};
    // Reads that end early: the rest is read on until the deadline.
    inPieces.readEnds = {fake::ReadEnd::OnFirstBytes, fake::ReadEnd::EmptyAtOnce};

    // An echoing line: the request comes back before the reply (bytes at
    // 0 ms are queued before the call sends, and dropped).
    const Bytes outputsEcho = Request(0x02, 0x11, {0x85, 0x80});
    fuzz::LineScript echoThenReply = Arriving(setOutputs, 2, outputsEcho);
    echoThenReply = Arriving(echoThenReply, 4, Reply(0x02, 0x11, {}));
    fuzz::LineScript echoInPieces = Call(Operation::GetInfo, 5);
    const Bytes infoEcho = Request(0x05, 0x00, {});
    echoInPieces.chunks = {{2, Bytes(infoEcho.begin(), infoEcho.begin() + 2)},
                           {4, Bytes(infoEcho.begin() + 2, infoEcho.end())},
                           {6, Reply(0x05, 0x00, {1, 2, 3, 4, 5, 6, 7, 8, 9})}};
    const Bytes inputsEcho = Request(0x02, 0x21, {});
    const Bytes partialEcho(outputsEcho.begin(), outputsEcho.begin() + 5);

    const Bytes reply125 = AnalogReply(125);
    fuzz::LineScript read125 = Call(Operation::ReadAD, 1, 0, 124);
    read125.chunks = {{10, Bytes(reply125.begin(), reply125.begin() + 200)},
                      {20, Bytes(reply125.begin() + 200, reply125.end())}};

    return {
        {"read_ad_example", Arriving(Call(Operation::ReadAD, 1, 0, 3), 2, analogExample),
         RESULT_OK},
        {"read_ad_discards_stale_bytes", staleBeforeRead, RESULT_OK},
        {"read_ad_124_channels", Arriving(Call(Operation::ReadAD, 1, 0, 123), 20, AnalogReply(124)),
         RESULT_OK},
        {"read_ad_125_channels", read125, RESULT_FAILED},
        {"write_da_example",
         Arriving(Call(Operation::WriteDA, 1, 2, 800), 2, {0x5A, 0x01, 0x06, 0x31, 0xB6, 0x24}),
         RESULT_OK},
        {"get_da_example", Arriving(Call(Operation::GetDA, 1, 2), 2, readBackExample), RESULT_OK},
        {"get_da_in_pieces", inPieces, RESULT_OK},
        {"get_da_reply_stops_early",
         Arriving(Call(Operation::GetDA, 1, 2), 30,
                  Bytes(readBackExample.begin(), readBackExample.begin() + 3)),
         RESULT_FAILED},
        {"get_info_example",
         Arriving(Call(Operation::GetInfo, 5), 2,
                  {0x5A, 0x00, 0x0F, 0x00, 0x2C, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x07, 0x08, 0x09,
                   0xD0, 0x24}),
         RESULT_OK},
        {"get_info_silent_line", Call(Operation::GetInfo, 5), RESULT_NO_REPLY},
        {"set_info_example", Arriving(setInfo, 2, Reply(0x01, 0x01, {})), RESULT_OK},
        {"set_do_example", Arriving(setOutputs, 2, {0x5A, 0x02, 0x06, 0x11, 0x97, 0x24}),
         RESULT_OK},
        {"set_do_seven_bytes_for_six",
         Arriving(setOutputs, 2, {0x5A, 0x02, 0x07, 0x11, 0x00, 0x98, 0x24}), RESULT_FAILED},
        {"get_do_example", Arriving(Call(Operation::GetDO, 2), 2, Reply(0x02, 0x10, {0x3C, 0x01})),
         RESULT_OK},
        {"get_di_example", Arriving(Call(Operation::GetDI, 2), 2, inputsExample), RESULT_OK},
        {"get_di_stale_reply_dropped", staleReplyBeforeInputs, RESULT_OK},
        {"get_di_write_held_up", heldUpWrite, RESULT_NO_REPLY},
        {"get_di_time_out_below_one_step", tooShortTimeout, RESULT_NO_REPLY},
        {"set_do_echo_then_reply", echoThenReply, RESULT_OK},
        {"get_info_echo_in_pieces", echoInPieces, RESULT_OK},
        {"get_di_echo_then_silence", Arriving(Call(Operation::GetDI, 2), 2, inputsEcho),
         RESULT_NO_REPLY},
        {"set_do_partial_echo", Arriving(setOutputs, 2, partialEcho), RESULT_FAILED},
    };
}

bool WriteSeed(const std::string& folder, const Seed& seed) {
    const Bytes encoded = fuzz::Encode(seed.script);
    std::ofstream file(folder + "/" + seed.name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(encoded.data()),
               static_cast<std::streamsize>(encoded.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Seed> seeds = Seeds();
    int failures = 0;
    for (const Seed& seed : seeds) {
        // Run the seed as the fuzzer will see it: encoded, then decoded.
        const Bytes encoded = fuzz::Encode(seed.script);
        const fuzz::CallOutcome outcome =
            fuzz::RunModuleCall(fuzz::Decode(encoded.data(), encoded.size()));
        bool good = outcome.problems.empty() && outcome.result == seed.expected;
        for (const std::string& problem : outcome.problems) {
            std::fprintf(stderr, "%s: %s\n", seed.name, problem.c_str());
        }
        if (outcome.result != seed.expected) {
            std::fprintf(stderr, "%s: result %d, expected %d\n", seed.name, outcome.result,
                         seed.expected);
        }
        if (good && argc > 1 && !WriteSeed(argv[1], seed)) {
            std::fprintf(stderr, "%s: cannot write into %s\n", seed.name, argv[1]);
            good = false;
        }
        failures += good ? 0 : 1;
    }
    std::printf("%zu seeds, %d not as expected\n", seeds.size(), failures);
    return failures == 0 ? 0 : 1;
}
