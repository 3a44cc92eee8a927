/*
 * Reads the headers of a Windows executable from a byte vector held in memory. load fills the
 * vector, and the constructor walks from the DOS header to the PE header, the data directories and
 * the section table, throwing at the first field that does not fit. The import and resource
 * queries run later and turn addresses into file offsets through the stored sections. Spans handed
 * out point into the vector, so they are valid only while the owning PeImage lives.
 */
#include "pe_image.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pe {

namespace {

[[noreturn]] void malformed(std::string const& what) {
    throw std::runtime_error("malformed executable: " + what);
}

// The size is compared with what is left after the offset, since offset + size could wrap around.
// With 100 bytes, offset 98 and size 4, only 2 bytes are left and this throws; size 0 at offset
// 100 passes.
void need(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size,
          char const* what) {
    if (offset > bytes.size() || size > bytes.size() - offset)
        malformed(std::string(what) + " lies outside the file");
}

constexpr std::uint16_t magic_pe32 = 0x10b;
constexpr std::uint16_t magic_pe32_plus = 0x20b;
constexpr std::uint32_t import_directory = 1;
constexpr std::uint32_t resource_directory = 2;

} // namespace

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    need(bytes, offset, 2, "a 16-bit field");
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Without the cast the high half would be shifted as a signed int. The bytes 50 45 00 00 give the
// halves 0x4550 and 0, so 0x00004550.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return read_u16(bytes, offset) | static_cast<std::uint32_t>(read_u16(bytes, offset + 2)) << 16;
}

PeImage PeImage::load(std::filesystem::path const& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    return PeImage(std::move(bytes));
}

PeImage::PeImage(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {
    std::span<const std::uint8_t> const file = m_bytes;
    if (read_u16(file, 0) != 0x5a4d) // "MZ"
        malformed("no MZ header");
    std::size_t const pe_header = read_u32(file, 0x3c);
    if (read_u32(file, pe_header) != 0x00004550) // "PE\0\0"
        malformed("no PE signature");
    std::size_t const coff = pe_header + 4;
    m_machine = read_u16(file, coff);
    std::uint16_t const section_count = read_u16(file, coff + 2);
    std::uint16_t const optional_size = read_u16(file, coff + 16);
    std::size_t const optional = coff + 20;
    m_optional_magic = read_u16(file, optional);
    if (m_optional_magic != magic_pe32 && m_optional_magic != magic_pe32_plus)
        malformed("unknown optional header magic");
    m_subsystem = read_u16(file, optional + 68);
    // PE32+ widens four stack and heap sizes from 4 to 8 bytes, which puts the directories 16
    // bytes later. The subsystem field comes before those sizes and is at 68 in both layouts.
    std::size_t const directories = optional + (m_optional_magic == magic_pe32 ? 96 : 112);
    std::uint32_t const directory_count =
        read_u32(file, optional + (m_optional_magic == magic_pe32 ? 92 : 108));
    // An index past the stored count yields a zero rva, which imported_dlls and resources take as
    // having nothing to list.
    auto directory = [&](std::uint32_t index) {
        if (index >= directory_count)
            return DataDirectory{};
        return DataDirectory{read_u32(file, directories + index * 8),
                             read_u32(file, directories + index * 8 + 4)};
    };
    m_imports = directory(import_directory);
    m_resources = directory(resource_directory);

    // The section table follows the optional header at its stated size, which varies with the
    // layout and the number of directories.
    std::size_t const sections = optional + optional_size;
    for (std::size_t i = 0; i < section_count; ++i) {
        std::size_t const header = sections + i * 40;
        // The values follow the order of Section's fields, not that of the header, where the
        // virtual size comes first.
        m_sections.push_back({read_u32(file, header + 12), read_u32(file, header + 8),
                              read_u32(file, header + 20), read_u32(file, header + 16)});
    }
}

// For a section at address 0x1000 with 0x200 raw bytes at file offset 0x400, rva 0x1010 gives
// 0x410, and size may be up to 0x1F0. The raw size is the limit because a section's bytes beyond
// it are not stored in the file.
std::size_t PeImage::file_offset(std::uint32_t rva, std::size_t size) const {
    for (Section const& section : m_sections) {
        if (rva >= section.virtual_address && rva - section.virtual_address < section.raw_size) {
            std::size_t const offset = section.raw_offset + (rva - section.virtual_address);
            if (rva - section.virtual_address + size > section.raw_size)
                malformed("data runs past the end of its section");
            need(m_bytes, offset, size, "section data");
            return offset;
        }
    }
    malformed("an address in no section");
}

std::span<const std::uint8_t> PeImage::at_rva(std::uint32_t rva, std::size_t size) const {
    return std::span<const std::uint8_t>(m_bytes).subspan(file_offset(rva, size), size);
}

std::string PeImage::string_at_rva(std::uint32_t rva) const {
    std::size_t offset = file_offset(rva, 1);
    std::string text;
    while (offset < m_bytes.size() && m_bytes[offset] != 0)
        text.push_back(static_cast<char>(m_bytes[offset++]));
    return text;
}

std::vector<std::string> PeImage::imported_dlls() const {
    std::vector<std::string> names;
    if (m_imports.rva == 0)
        return names;
    // An array of 20-byte import descriptors ended by an all-zero one; the DLL's name is at
    // offset 12.
    for (std::uint32_t entry = m_imports.rva;; entry += 20) {
        auto const descriptor = at_rva(entry, 20);
        std::uint32_t const name = read_u32(descriptor, 12);
        if (name == 0)
            break;
        names.push_back(string_at_rva(name));
    }
    return names;
}

std::vector<Resource> PeImage::resources() const {
    std::vector<Resource> found;
    if (m_resources.rva == 0)
        return found;
    auto const root = at_rva(m_resources.rva, m_resources.size);
    // A directory: 16-byte header with the named and id entry counts at 12 and 14, then
    // 8-byte entries {name or id, offset}; an offset's high bit marks a subdirectory.
    auto entries = [&](std::uint32_t directory) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
        std::size_t const count =
            std::size_t{read_u16(root, directory + 12)} + read_u16(root, directory + 14);
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t const entry = directory + 16 + i * 8;
            std::uint32_t const name = read_u32(root, entry);
            list.emplace_back(name & 0x80000000u ? 0 : name, read_u32(root, entry + 4));
        }
        return list;
    };
    auto subdirectory = [](std::uint32_t offset) {
        if (!(offset & 0x80000000u))
            malformed("a resource leaf where a directory belongs");
        return offset & 0x7fffffffu;
    };
    // The tree has three levels: type, id, language. Directory and leaf offsets count from the
    // root, while the address in a leaf's data entry is an rva and so goes through at_rva.
    for (auto const& [type, types] : entries(0)) {
        for (auto const& [id, ids] : entries(subdirectory(types))) {
            for (auto const& [language, leaf] : entries(subdirectory(ids))) {
                if (leaf & 0x80000000u)
                    malformed("a resource directory where a leaf belongs");
                std::uint32_t const data_rva = read_u32(root, leaf);
                std::uint32_t const data_size = read_u32(root, leaf + 4);
                found.push_back({type, id, language, at_rva(data_rva, data_size)});
            }
        }
    }
    return found;
}

} // namespace pe
