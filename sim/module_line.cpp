/*
 * Finds the module a request addresses, has it answer, and lets its kind shape what goes out.
 */
#include "module_line.h"

namespace torviq_sim {

CModuleModel& CModuleLine::Module(uint8_t address) {
    // A module that exists already keeps its state.
    return modules.try_emplace(address, address).first->second;
}

Response CModuleLine::Handle(const Bytes& request) {
    const uint8_t address = request[kAddressByte];
    const ModuleKind& kind = KindOf(address);
    Response response{kind.behaviour, false, "", {}};
    if (response.behaviour == Behaviour::kNotSimulated) return response;

    Bytes reply;
    // A silent or flooding module still carries out the command; only its reply is lost.
    response.accepted = Module(address).Answer(request, reply, response.reason);
    if (response.accepted) {
        response.pieces = kind.deliver(reply, timing);
        response.hangUp = response.behaviour == Behaviour::kHangUp;
    }
    return response;
}

}  // namespace torviq_sim
