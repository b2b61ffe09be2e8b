// The modules on one simulated line: each address answers as its kind in
// module_kinds.h says, and each simulated module keeps its own state.
#ifndef TORVIQ_SIM_MODULE_LINE_H
#define TORVIQ_SIM_MODULE_LINE_H

#include <map>
#include <string>
#include <vector>

#include "frame.h"
#include "module_kinds.h"
#include "module_model.h"
#include "piece.h"

namespace torviq_sim {

struct Response {
    Behaviour behaviour;
    bool accepted;              // a simulated module took the request
    std::string reason;         // why a simulated module did not take it
    std::vector<Piece> pieces;  // what goes back on the line; may be empty
    bool hangUp = false;        // the line goes down once the pieces are out
};

class CModuleLine {
public:
    explicit CModuleLine(LineTiming timing = LineTiming()) : timing(timing) {}

    // Acts on a valid request frame (see CFrameParser).
    Response Handle(const Bytes& request);

    // The module at `address`, created on first use; for tests.
    CModuleModel& Module(uint8_t address);

private:
    LineTiming timing;
    std::map<uint8_t, CModuleModel> modules;
};

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_MODULE_LINE_H
