#pragma once

#include <optional>

namespace platform::turbojpeg {

// How the X server lays out one pixel of an image in memory.
struct PixelLayout {
    int bits_per_pixel = 0;
    bool msb_first = false; // the server's image byte order
    unsigned long red_mask = 0;
    unsigned long green_mask = 0;
    unsigned long blue_mask = 0;
};

// The TurboJPEG pixel format (TJPF_*) that writes pixels in exactly this layout, so that
// pictures decode straight into the server's format; none when the layout has no match
// (fewer than 8 bits per colour, a palette, or odd sizes). Four-byte formats get their
// spare byte set to 0xff, an opaque alpha on visuals that have one.
std::optional<int> turbojpeg_pixel_format(PixelLayout const& layout);

} // namespace platform::turbojpeg
