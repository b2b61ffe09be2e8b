// Builds the link that a port's target needs: the one place that knows every
// kind of link.
#pragma once

#include <memory>

#include "link/link.h"
#include "ports/port_target.h"

// A closed link of the kind target.kind names, to target.address, that
// traces nothing yet. Null when no memory could be had or the address is
// none that kind can take.
std::unique_ptr<CLink> CreateLink(const PortTarget& target);
