#pragma once

#include "platform/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::x11 {

// One image of an icon, as 0xAARRGGBB pixels in rows from the top; transparent pixels
// (set in the icon's AND mask) are 0.
struct IconImage {
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0; // of the stored image, which says how many colours it has
    std::vector<std::uint32_t> pixels;
};

// Decodes every image of an .ico file. Reads uncompressed BMP images of 1, 4, 8, 24 and
// 32 bits per pixel; any other content, or a size or offset that does not fit the file, is
// an error whose reason says what is wrong.
platform::Result<std::vector<IconImage>> read_ico(std::span<const std::uint8_t> file);

// The image of `size` x `size` pixels with the most colours, or null when there is none.
IconImage const* pick_icon_image(std::vector<IconImage> const& images, int size);

} // namespace platform::x11
