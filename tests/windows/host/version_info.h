#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pe {

// VS_FIXEDFILEINFO, the binary part of a version record.
struct FixedFileInfo {
    std::uint32_t signature = 0; // 0xFEEF04BD
    std::uint32_t struct_version = 0;
    std::uint32_t file_version_ms = 0;
    std::uint32_t file_version_ls = 0;
    std::uint32_t product_version_ms = 0;
    std::uint32_t product_version_ls = 0;
    std::uint32_t file_flags_mask = 0;
    std::uint32_t file_flags = 0;
    std::uint32_t file_os = 0;
    std::uint32_t file_type = 0;
    std::uint32_t file_subtype = 0;
};

// A version resource (RT_VERSION) as read back from an executable.
struct VersionInfo {
    std::string key; // "VS_VERSION_INFO"
    FixedFileInfo fixed;
    // StringFileInfo: block name ("040904B0") to its strings, name to value. The text is
    // ASCII in our resources; anything else is kept as '?'.
    std::map<std::string, std::map<std::string, std::string>> string_tables;
    // VarFileInfo\Translation: pairs of language and code page.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
};

// Throws std::runtime_error when the record is malformed.
VersionInfo parse_version_info(std::span<const std::uint8_t> resource);

} // namespace pe
