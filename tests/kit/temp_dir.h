#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kit {

// A fresh directory under the system's temporary folder, removed with all its content.
class TempDir {
public:
    explicit TempDir(std::string const& prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }

    // Empty when the directory could not be made.
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace kit
