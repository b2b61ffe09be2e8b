// The DLL's own allocation functions: malloc and free, with no exception
// path.
//
// The DLL is built without C++ exceptions, which it never needs: nothing is
// thrown inside it and nothing may leave it. The C++ runtime's operator new
// reports failure by throwing std::bad_alloc, and linking it in brings the
// runtime's whole exception support, whose start-up on every load of the
// DLL (a pool for exception objects on the heap, emulated thread-local
// storage, the locks of the thread library) is never undone on unload: each
// LoadLibrary/FreeLibrary cycle lost handles, heap and a TLS index until the
// process ran out of them. With these definitions the runtime's operator
// new and its exception support stay out of the link.
//
// The library allocates only with new (std::nothrow) and frees with delete.
// A plain new, which it does not use, ends the process when no memory can
// be had, as a bad_alloc that nothing catches would.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}

void* operator new(std::size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) std::abort();
    return block;
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
