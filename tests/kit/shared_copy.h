#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kit {

// A copy of a program in a fresh directory every user may enter, so that tests can run it as
// other users: the build tree may lie where they cannot reach it. Removed with its directory.
class SharedCopy {
public:
    SharedCopy(std::filesystem::path const& program, std::string const& prefix) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_directory = pattern;
        std::error_code error;
        fs::permissions(m_directory,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
        fs::path const copy = m_directory / program.filename();
        if (!error && fs::copy_file(program, copy, error))
            m_path = copy;
    }
    SharedCopy(SharedCopy const&) = delete;
    SharedCopy& operator=(SharedCopy const&) = delete;
    ~SharedCopy() {
        std::error_code ignored;
        if (!m_directory.empty())
            std::filesystem::remove_all(m_directory, ignored);
    }

    // The copy, under the program's own name; empty when it could not be made.
    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path const& directory() const { return m_directory; }

private:
    std::filesystem::path m_directory;
    std::filesystem::path m_path;
};

} // namespace kit
