// A caller's variable with canary bytes on both sides, to prove that a call
// wrote only what it was allowed to write.
#ifndef TORVIQ_RELIABILITY_GUARDED_H
#define TORVIQ_RELIABILITY_GUARDED_H

#include "canary.h"

namespace reliability {

template <typename T>
struct Guarded {
    Guarded() { canary::Fill(*this); }

    // Neither guard was written.
    bool GuardsIntact() const {
        return canary::Intact(before, sizeof before) && canary::Intact(after, sizeof after);
    }
    // Nothing at all was written.
    bool Untouched() const { return canary::Intact(this, sizeof *this); }

    unsigned char before[64];
    T value;
    unsigned char after[64];
};

}  // namespace reliability

#endif  // TORVIQ_RELIABILITY_GUARDED_H
