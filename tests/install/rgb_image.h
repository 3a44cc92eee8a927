#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace install_test {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(Rgb const&) const = default;
};

// Pixels in rows from the top, three bytes each.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    Rgb at(int x, int y) const {
        auto const index = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x));
        return {bytes[index], bytes[index + 1], bytes[index + 2]};
    }
};

// Writes `image` as a binary PPM, to look at when a comparison fails; false on failure.
bool save_ppm(RgbImage const& image, std::filesystem::path const& path);

} // namespace install_test
