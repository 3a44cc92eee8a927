/*
 * Checks which TurboJPEG pixel format is chosen for a pixel's size, byte order and colour masks.
 * One table pairs each layout with the format expected, or with nullopt where none fits, and a
 * single loop runs the function over it.
 */
#include "platform/turbojpeg/pixel_format.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace platform::turbojpeg {
namespace {

TEST(PixelFormat, MatchesTheServersByteLayout) {
    struct Case {
        char const* name;
        PixelLayout layout;
        std::optional<int> format;
    };
    // The masks describe the pixel's value, the format its bytes in memory. Packed 24-bit with red
    // 0xff0000 stores red first when MSB first, so RGB; LSB first stores blue first, so BGR.
    Case const cases[] = {
        // The common X servers on little-endian machines: blue in the lowest byte.
        {"32-bit, LSB first, red high", {32, false, 0xff0000, 0xff00, 0xff}, TJPF_BGRA},
        // The same pixel values as a big-endian server writes them.
        {"32-bit, MSB first, red high", {32, true, 0xff0000, 0xff00, 0xff}, TJPF_ARGB},
        {"32-bit, LSB first, red low", {32, false, 0xff, 0xff00, 0xff0000}, TJPF_RGBA},
        {"32-bit, MSB first, red low", {32, true, 0xff, 0xff00, 0xff0000}, TJPF_ABGR},
        {"32-bit, LSB first, red in the top byte",
         {32, false, 0xff000000, 0xff0000, 0xff00},
         TJPF_ABGR},
        {"32-bit, masks across bytes", {32, false, 0xff000, 0xff0, 0xf0000000}, std::nullopt},
        {"24-bit packed, LSB first", {24, false, 0xff0000, 0xff00, 0xff}, TJPF_BGR},
        {"24-bit packed, MSB first", {24, true, 0xff0000, 0xff00, 0xff}, TJPF_RGB},
        {"16-bit 565", {16, false, 0xf800, 0x7e0, 0x1f}, std::nullopt},
        {"30-bit deep colour", {32, false, 0x3ff00000, 0xffc00, 0x3ff}, std::nullopt},
        {"palette (no masks)", {8, false, 0, 0, 0}, std::nullopt},
        {"two colours in one byte", {32, false, 0xff0000, 0xff0000, 0xff}, std::nullopt},
    };
    // EXPECT_EQ lets the loop go on after a mismatch.
    for (Case const& c : cases)
        EXPECT_EQ(turbojpeg_pixel_format(c.layout), c.format) << c.name;
}

} // namespace
} // namespace platform::turbojpeg
