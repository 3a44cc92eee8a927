#pragma once

#include "temp_dir.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace kit {

// A copy of a program in a fresh directory every user may enter, so that tests can run it as
// other users: the build tree may lie where they cannot reach it. Removed with its directory.
class SharedCopy {
public:
    SharedCopy(std::filesystem::path const& program, std::string const& prefix)
        : m_directory(prefix,
                      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                          std::filesystem::perms::others_exec) {
        if (m_directory.path().empty())
            return;
        std::filesystem::path const copy = m_directory.path() / program.filename();
        std::error_code error;
        if (std::filesystem::copy_file(program, copy, error))
            m_path = copy;
    }

    // The copy, under the program's own name; empty when it could not be made.
    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path const& directory() const { return m_directory.path(); }

private:
    TempDir m_directory;
    std::filesystem::path m_path;
};

} // namespace kit
