#pragma once

#include "platform/platform.h"
#include "platform/unique_handle.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::turbojpeg {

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

    std::uint8_t* data() const { return m_mapping.get(); }

private:
    struct MappingTraits {
        using Handle = std::uint8_t*;
        std::size_t length = 0; // whole pages
        static Handle invalid() { return nullptr; }
        void close(Handle data) const;
    };

    PixelBlock(std::uint8_t* data, std::size_t length) : m_mapping(data, {length}) {}

    UniqueHandle<MappingTraits> m_mapping;
};

} // namespace platform::turbojpeg
