// Who holds a device open, found through /proc: for a message that names
// the programs in the way of a link the simulator would publish.
#ifndef TORVIQ_SIM_PATH_HOLDERS_H
#define TORVIQ_SIM_PATH_HOLDERS_H

#include <string>
#include <vector>

namespace torviq_sim {

// Every process with `device` open (only those that this user may see); a
// pty's master side (/dev/ptmx) counts for its slave.
std::vector<long> HoldersOf(const std::string& device);

// "process 1234 (torviq-sim)" for each holder; a device that many hold is
// named with a count.
std::string NameHolders(const std::vector<long>& holders);

}  // namespace torviq_sim

#endif  // TORVIQ_SIM_PATH_HOLDERS_H
