#pragma once

#include "screen_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace bench {

// The client area of the slideshow's window, and of the peers' windows, on a 96 dpi screen.
inline constexpr ScreenRect window_area{104, 40, 863, 693};

// Where a program puts picture k: the slideshow's own layout, or centred in its window as
// the image viewers do with a picture smaller than the window.
enum class Layout { slideshow, centred };

// The sixteen built-in pictures as the screen should show them: TurboJPEG's default
// decoding, in the X server's 32-bit pixels (0x00RRGGBB).
class ExpectedPictures {
public:
    static std::optional<ExpectedPictures> decode();

    // Picture `frame` (1 to 16) on the screen, before clipping to the window.
    ScreenRect placement(Layout layout, int frame) const;
    // The part of picture `frame` the window shows: what start-up and cycle polling capture.
    ScreenRect visible_area(Layout layout, int frame) const;

    // Whether `captured` (pixels of `area`, rows of area.width) shows picture `frame` in full
    // at its place, each colour channel within `tolerance` of the expected value.
    bool shown(std::uint32_t const* captured, ScreenRect area, Layout layout, int frame,
               int tolerance) const;

    // The largest channel difference over the visible part; for calibrating `tolerance`.
    int largest_difference(std::uint32_t const* captured, ScreenRect area, Layout layout,
                           int frame) const;

private:
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
    };
    std::array<Picture, 16> m_pictures;
};

} // namespace bench
