/*
 * Turns an X server's colour masks and byte order into byte positions within a pixel, then looks
 * for the TurboJPEG format with the same positions and pixel size.
 */
#include "platform/turbojpeg/pixel_format.h"

#include <array>
#include <turbojpeg.h>

namespace platform::turbojpeg {

namespace {

// The byte of a pixel in memory that holds the colour with `mask`, when the colour has a
// whole byte to itself.
std::optional<int> byte_offset(unsigned long mask, int bytes_per_pixel, bool msb_first) {
    // In a four-byte pixel, mask 0xff0000 is byte 2 counting from the low end, which lies at
    // offset 1 when the high byte comes first.
    for (int byte = 0; byte < bytes_per_pixel; ++byte) {
        if (mask == 0xffUL << (8 * byte))
            return msb_first ? bytes_per_pixel - 1 - byte : byte;
    }
    return std::nullopt;
}

} // namespace

std::optional<int> turbojpeg_pixel_format(PixelLayout const& layout) {
    if (layout.bits_per_pixel != 24 && layout.bits_per_pixel != 32)
        return std::nullopt;
    int const bytes = layout.bits_per_pixel / 8;
    auto const red = byte_offset(layout.red_mask, bytes, layout.msb_first);
    auto const green = byte_offset(layout.green_mask, bytes, layout.msb_first);
    auto const blue = byte_offset(layout.blue_mask, bytes, layout.msb_first);
    if (!red || !green || !blue)
        return std::nullopt;
    constexpr std::array<int, 6> candidates{TJPF_RGB,  TJPF_BGR,  TJPF_RGBA,
                                            TJPF_BGRA, TJPF_ABGR, TJPF_ARGB};
    for (int format : candidates) {
        // The size is compared too, since RGB and RGBA share their colour offsets. Red 2, green 1
        // and blue 0 in four bytes give TJPF_BGRA.
        if (tjPixelSize[format] == bytes && tjRedOffset[format] == *red &&
            tjGreenOffset[format] == *green && tjBlueOffset[format] == *blue)
            return format;
    }
    return std::nullopt;
}

} // namespace platform::turbojpeg
