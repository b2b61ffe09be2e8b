// What a long run watches in its own process: open handles and memory.
#ifndef TORVIQ_RELIABILITY_PROCESS_FIGURES_H
#define TORVIQ_RELIABILITY_PROCESS_FIGURES_H

#include <string>

namespace reliability {

struct ProcessFigures {
    unsigned long handles = 0;            // GetProcessHandleCount (0 under Wine)
    unsigned long probedHandles = 0;      // handle values that name an open handle
    unsigned long long workingSet = 0;    // bytes resident
    unsigned long long privateBytes = 0;  // bytes committed to this process alone
    unsigned long long heapInUse = 0;     // bytes of C runtime heap blocks in use
    long long heapBlocks = 0;             // number of those blocks
    unsigned long freeTlsIndexes = 0;     // TlsAlloc calls that would still succeed
};

// Samples the figures now. The heap figures cover the C runtime's heap,
// which the DLL's operator new draws on as well.
ProcessFigures SampleProcess();

// "name start S end E (change C)" for one figure, for the run's report.
std::string DescribeChange(const char* name, unsigned long long start, unsigned long long end);

}  // namespace reliability

#endif  // TORVIQ_RELIABILITY_PROCESS_FIGURES_H
