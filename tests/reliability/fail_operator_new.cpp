// Preloaded into the program by AllocationFailureTest: the allocation number
// FAIL_OPERATOR_NEW_AT (counted from 1) made by operator new fails as it does when memory is
// exhausted; every other is served as usual.
//
// The program carries its own operator new (it links the C++ runtime statically), which no
// preloaded definition can replace, so this takes the malloc under it instead: an allocation
// counts when malloc is called from the program's own code or from a shared C++ runtime,
// where operator new lives, once the program's main has begun (the C++ runtime's own set-up
// allocates before it, and copes with a failure there). operator new then throws
// std::bad_alloc, as it would. The C libraries' own allocations (Xlib, TurboJPEG) are left
// alone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The executable segments of the program and of a shared C++ runtime, found once at load.
CodeRange ranges[16];
int range_count = 0;
long failing_allocation = 0;
std::atomic<long> allocations{0}; // the program decodes on several threads at start-up
std::atomic<bool> main_started{false};

using MainFunction = int (*)(int, char**, char**);
MainFunction program_main = nullptr;

int counting_main(int argc, char** argv, char** environment) {
    main_started = true;
    return program_main(argc, argv, environment);
}

int add_code_ranges(dl_phdr_info* info, std::size_t, void* data) {
    bool const is_program = *static_cast<bool*>(data);
    *static_cast<bool*>(data) = false; // the first object listed is the program itself
    if (!is_program && std::strstr(info->dlpi_name, "libstdc++") == nullptr)
        return 0;
    for (int index = 0; index < info->dlpi_phnum && range_count < 16; ++index) {
        ElfW(Phdr) const& header = info->dlpi_phdr[index];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
            std::uintptr_t const begin = info->dlpi_addr + header.p_vaddr;
            ranges[range_count++] = {begin, begin + header.p_memsz};
        }
    }
    return 0;
}

[[gnu::constructor]] void find_code_ranges() {
    char const* const text = std::getenv("FAIL_OPERATOR_NEW_AT");
    failing_allocation = text != nullptr ? std::atol(text) : 0L;
    bool first = true;
    dl_iterate_phdr(add_code_ranges, &first);
}

bool called_from_cxx_code(void const* caller) {
    auto const address = reinterpret_cast<std::uintptr_t>(caller);
    for (int index = 0; index < range_count; ++index) {
        if (address >= ranges[index].begin && address < ranges[index].end)
            return true;
    }
    return false;
}

} // namespace

extern "C" void* malloc(std::size_t size) {
    if (failing_allocation > 0 && main_started &&
        called_from_cxx_code(__builtin_return_address(0)) &&
        allocations.fetch_add(1) + 1 == failing_allocation)
        return nullptr;
    return __libc_malloc(size);
}

// The C library's start of the program, which calls main: main is wrapped to note its start.
extern "C" int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(),
                                 void (*fini)(), void (*loader_fini)(), void* stack_end) {
    using Start = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
    auto const start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
    program_main = main;
    return start(counting_main, argc, argv, init, fini, loader_fini, stack_end);
}
