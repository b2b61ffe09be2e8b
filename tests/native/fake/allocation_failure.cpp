// A replacement of the nothrow operator new (single object) that can be made
// to fail, so that tests can run the library out of memory. While it is not
// failing it forwards to the ordinary operator new, so that the matching
// operator delete stays the ordinary one.
#include <new>

#include "fake_platform.h"

namespace {

int failuresLeft = 0;

}  // namespace

void fake::FailNothrowNew(int count) {
    failuresLeft = count;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
