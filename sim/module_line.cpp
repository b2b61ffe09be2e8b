#include "module_line.h"

namespace torviq_sim {

ModuleModel& ModuleLine::Module(uint8_t address) {
    return modules_.try_emplace(address, address).first->second;
}

Response ModuleLine::Handle(const Bytes& request) {
    const uint8_t address = request[kAddressByte];
    const ModuleKind& kind = KindOf(address);
    Response response{kind.behaviour, false, "", {}};
    if (response.behaviour == Behaviour::kNotSimulated) return response;

    Bytes reply;
    response.accepted = Module(address).Answer(request, reply, response.reason);
    if (response.accepted) {
        response.pieces = kind.deliver(reply, timing_);
        response.hangUp = response.behaviour == Behaviour::kHangUp;
    }
    return response;
}

}  // namespace torviq_sim
