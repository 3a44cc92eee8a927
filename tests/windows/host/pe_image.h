#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pe {

// Resource type ids, as in <winuser.h>.
inline constexpr std::uint32_t rt_icon = 3;
inline constexpr std::uint32_t rt_group_icon = 14;
inline constexpr std::uint32_t rt_version = 16;
inline constexpr std::uint32_t rt_manifest = 24;

// One leaf of the resource tree. Named entries (rare, and absent from our file) get id 0.
struct Resource {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t language = 0;
    std::span<const std::uint8_t> data;
};

// A Windows executable read into memory, with what the checks need from its headers: the
// machine, the optional header's magic, the subsystem, the imported DLLs and the resources.
// A malformed file throws std::runtime_error saying where it went wrong.
class PeImage {
public:
    static PeImage load(std::filesystem::path const& path);

    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    std::uint16_t machine() const { return m_machine; }
    std::uint16_t optional_magic() const { return m_optional_magic; }
    std::uint16_t subsystem() const { return m_subsystem; }

    std::vector<std::string> imported_dlls() const;
    // In the directory's order: by type, then id, then language.
    std::vector<Resource> resources() const;

private:
    struct Section {
        std::uint32_t virtual_address = 0;
        std::uint32_t virtual_size = 0;
        std::uint32_t raw_offset = 0;
        std::uint32_t raw_size = 0;
    };
    struct DataDirectory {
        std::uint32_t rva = 0;
        std::uint32_t size = 0;
    };

    explicit PeImage(std::vector<std::uint8_t> bytes);
    std::size_t file_offset(std::uint32_t rva, std::size_t size) const;
    std::span<const std::uint8_t> at_rva(std::uint32_t rva, std::size_t size) const;
    std::string string_at_rva(std::uint32_t rva) const;

    std::vector<std::uint8_t> m_bytes;
    std::uint16_t m_machine = 0;
    std::uint16_t m_optional_magic = 0;
    std::uint16_t m_subsystem = 0;
    DataDirectory m_imports;
    DataDirectory m_resources;
    std::vector<Section> m_sections;
};

// Little-endian reads, bounds-checked.
std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset);

} // namespace pe
