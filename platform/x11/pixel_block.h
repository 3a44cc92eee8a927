#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::x11 {

// Private memory for decoded pixels, in 2 MiB pages where the kernel offers them: a first
// write to fresh 4 KiB pages costs a fault and a page-table walk for each page, which slows a
// start's decoding a great deal; in 2 MiB pages it costs about what decoding into warm memory
// does (./bench measures both). Only whole 2 MiB pages of the block are asked for, so the
// block holds no more than its own size of memory.
class PixelBlock {
public:
    // Maps `bytes` of zeroed memory, not yet touched; fails `step` when the system has none.
    static platform::Result<PixelBlock> map(std::size_t bytes, std::string const& step);

    PixelBlock() = default;
    PixelBlock(PixelBlock&& other) noexcept;
    PixelBlock& operator=(PixelBlock&& other) noexcept;
    PixelBlock(PixelBlock const&) = delete;
    PixelBlock& operator=(PixelBlock const&) = delete;
    ~PixelBlock();

    std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    PixelBlock(std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0; // the mapping's length, whole pages
};

} // namespace platform::x11
