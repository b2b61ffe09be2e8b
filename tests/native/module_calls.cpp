/*
 * Keeps one table of the library's device calls, each wrapped in a function of the same shape, so
 * that a test can run them all in one loop. Everything the calls read or write for the caller lies
 * in a single CallerVariables object. A test can fill that with the canary, keep a copy, make a
 * call and compare the two to see whether it touched anything.
 */
#include "module_calls.h"

#include <cstring>

#include "canary.h"

namespace module_calls {

void CallerVariables::FillWithCanary() {
    canary::Fill(*this);
}

// Compares every byte, padding included, so objects with equal fields can still differ. Use it on
// copies of one filled object.
bool operator==(const CallerVariables& a, const CallerVariables& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void PrintTo(const CallerVariables& v, std::ostream* os) {
    *os << "info {" << v.info.wordA << ", " << v.info.wordB << ", " << v.info.spare << ", "
        << v.info.wordC << ", " << v.info.byteA << ", " << v.info.byteB << ", " << v.info.byteC
        << "} value " << v.value << " states {";
    // The cast prints the state as a number; an unsigned char would come out as a character.
    for (unsigned char s : v.states) *os << ' ' << static_cast<int>(s);
    *os << " } values {";
    for (int x : v.values) *os << ' ' << x;
    *os << " }";
}

const std::vector<ModuleCall>& ModuleCalls() {
    // Built once, on the first call. The functions capture nothing and work only on what they are
    // passed, so the table can be shared between tests.
    static const std::vector<ModuleCall> calls = {
        {"ReadAD", 0x60, 8, 15,
         [](TORVIQ_HANDLE d, int a, CallerVariables& v) {
             return TORVIQ_ReadDeviceAD(d, a, v.values, 0, 0, 3);
         }},
        {"GetInfo", 0x00, 6, 15,
         [](TORVIQ_HANDLE d, int a, CallerVariables& v) {
             return TORVIQ_GetDeviceInfo(d, a, &v.info);
         }},
        {"SetInfo", 0x01, 9, 6,
         [](TORVIQ_HANDLE d, int a, CallerVariables& v) {
             return TORVIQ_SetDeviceInfo(d, a, &v.info);
         }},
        {"WriteDA", 0x31, 9, 6,
         [](TORVIQ_HANDLE d, int a, CallerVariables&) {
             // Passes fixed values and touches none of the caller's variables.
             return TORVIQ_WriteDeviceDA(d, a, 1234, 0);
         }},
        {"GetDA", 0x30, 7, 8,
         [](TORVIQ_HANDLE d, int a, CallerVariables& v) {
             return TORVIQ_GetDeviceDAVal(d, a, &v.value, 0);
         }},
        {"SetDO", 0x11, 8, 6,
         [](TORVIQ_HANDLE d, int a, CallerVariables& v) {
             return TORVIQ_SetDeviceDO(d, a, v.states);
         }},
        {"GetDO", 0x10, 6, 8,
         [](TORVIQ_HANDLE d, int a, CallerVariables& v) {
             return TORVIQ_GetDeviceDO(d, a, v.states);
         }},
        {"GetDI", 0x21, 6, 8,
         [](TORVIQ_HANDLE d, int a, CallerVariables& v) {
             return TORVIQ_GetDeviceDI(d, a, v.states);
         }},
    };
    return calls;
}

std::vector<ModuleCall> ModuleCallsExceptAnalogRead() {
    std::vector<ModuleCall> calls;
    for (const ModuleCall& call : ModuleCalls()) {
        // Picks by command and not by position, so the order of the table may change. ReadAD is
        // the one entry with 0x60; the other seven are copied.
        if (call.command != 0x60) calls.push_back(call);
    }
    return calls;
}

}  // namespace module_calls
