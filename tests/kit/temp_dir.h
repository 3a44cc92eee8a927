#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kit {

// A fresh directory under the system's temporary folder, private to this user or with
// `mode`, removed with all its content however a test left its mode.
class TempDir {
public:
    explicit TempDir(std::string const& prefix,
                     std::filesystem::perms mode = std::filesystem::perms::owner_all) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_path = pattern;
        std::error_code error;
        if (mode != fs::perms::owner_all)
            fs::permissions(m_path, mode, error);
        if (error)
            remove();
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    ~TempDir() { remove(); }

    // Empty when the directory could not be made.
    std::filesystem::path const& path() const { return m_path; }

private:
    void remove() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        if (m_path.empty())
            return;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
        m_path.clear();
    }

    std::filesystem::path m_path;
};

} // namespace kit
