// The ways the benchmark makes an exchange, behind one interface so that a
// run can interleave them: through the library, through the reference
// client (a plain blocking read), and through the floor client (spinning).
#pragma once

#include <memory>

#include "bench_commands.h"

class BenchClient {
public:
    virtual ~BenchClient() = default;
    virtual const char* Name() const = 0;
    // Opens COM<port> at baudRate for module kModule; false when it cannot.
    virtual bool Open(int port, int baudRate) = 0;
    // One exchange; true when the whole, valid reply came.
    virtual bool Exchange(const Command& command) = 0;
    virtual void Close() = 0;
};

std::unique_ptr<BenchClient> MakeLibraryClient();
std::unique_ptr<BenchClient> MakeReferenceClient();
std::unique_ptr<BenchClient> MakeFloorClient();
