/*
 * Writes an in-memory image out as a binary PPM: a short text header, then the pixel bytes exactly
 * as stored.
 */
#include "rgb_image.h"

#include <fstream>

namespace install_test {

bool save_ppm(RgbImage const& image, std::filesystem::path const& path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    file.write(reinterpret_cast<char const*>(image.bytes.data()),
               static_cast<std::streamsize>(image.bytes.size()));
    return static_cast<bool>(file);
}

} // namespace install_test
