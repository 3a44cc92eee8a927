#include "kit/cursor_theme.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace kit {

// Xcursor files: a header and a table of contents, then one 24 x 24 image of ARGB pixels.
void write_hidden_cursor_theme(std::filesystem::path const& icons) {
    constexpr std::uint32_t image_type = 0xfffd0002;
    constexpr std::uint32_t size = 24;
    std::vector<std::uint32_t> words{
        0x72756358, 16,         0x10000, 1, // "Xcur", header, version, toc
        image_type, size,       28,         // the image, at byte 28
        36,         image_type, size,    1, size, size, 0, 0, 0};
    words.resize(words.size() + size * size, 0); // transparent
    std::filesystem::path const cursors = icons / hidden_cursor_theme / "cursors";
    std::filesystem::create_directories(cursors);
    for (char const* name : {"default", "left_ptr"}) {
        std::ofstream file(cursors / name, std::ios::binary);
        file.write(reinterpret_cast<char const*>(words.data()),
                   static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
    }
}

} // namespace kit
