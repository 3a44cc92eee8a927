#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kit {

// The whole content of a file, or nothing when it cannot be read.
inline std::optional<std::string> read_file(std::filesystem::path const& path) {
    std::error_code error;
    auto const size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file)
        return std::nullopt;
    std::string content(size, '\0');
    if (!file.read(content.data(), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return content;
}

} // namespace kit
