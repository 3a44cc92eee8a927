#include "platform/turbojpeg/pixel_block.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::turbojpeg {

using platform::Error;
using platform::Result;

namespace {

// The size of a transparent huge page on x86-64.
constexpr std::uintptr_t huge_page = 2 * 1024 * 1024;

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t unit) {
    return (value + unit - 1) / unit * unit;
}

} // namespace

Result<PixelBlock> PixelBlock::map(std::size_t bytes, std::string const& step) {
    static auto const page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::size_t const size = round_up(bytes, page);
    // Mapped one huge page longer than needed, so that the block can start on a huge page's
    // boundary; what lies before and after it is given back at once.
    std::size_t const mapped = size + huge_page;
    void* const address =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return Error{step, "no memory for " + std::to_string(bytes) +
                               " bytes of pixels: " + std::strerror(errno)};
    auto const first = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t const start = round_up(first, huge_page);
    if (start > first)
        ::munmap(address, start - first);
    if (std::uintptr_t const end = start + size; first + mapped > end)
        ::munmap(reinterpret_cast<void*>(end), first + mapped - end);
    auto* const data = reinterpret_cast<std::uint8_t*>(start);
    // A kernel without transparent huge pages refuses (EINVAL), or the system has none free
    // when the pages are touched: either way the pixels simply come in 4 KiB pages. The tail
    // after the last whole huge page is left out, so that it never takes a whole one.
    if (std::size_t const whole = size / huge_page * huge_page; whole > 0)
        static_cast<void>(::madvise(data, whole, MADV_HUGEPAGE));
    return PixelBlock(data, size);
}

void PixelBlock::MappingTraits::close(Handle data) const {
    ::munmap(data, length);
}

} // namespace platform::turbojpeg
