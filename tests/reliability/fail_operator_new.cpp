// Preloaded into the program by AllocationFailureTest: the allocation number
// FAIL_OPERATOR_NEW_AT (counted from 1) made with operator new fails as it does when memory is
// exhausted, by throwing std::bad_alloc; every other is served by malloc as usual.

#include <cstdlib>
#include <new>

namespace {

long failing_allocation() {
    static long const number = [] {
        char const* const text = std::getenv("FAIL_OPERATOR_NEW_AT");
        return text != nullptr ? std::atol(text) : 0L;
    }();
    return number;
}

long allocations = 0; // the program has one thread

} // namespace

void* operator new(std::size_t size) {
    if (++allocations == failing_allocation())
        throw std::bad_alloc();
    if (void* const memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
