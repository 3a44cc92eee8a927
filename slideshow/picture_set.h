#pragma once

#include "platform/platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace slideshow {

using platform::frame_count;

// Frames are numbered 1 to 16; the successor of 16 is 1.
constexpr int next_frame(int frame) {
    return frame % frame_count + 1;
}

// Where frame 1..16 sits in a table of sixteen.
constexpr std::size_t frame_index(int frame) {
    return static_cast<std::size_t>(frame - 1);
}

// Layout units: a twip is 1/1440 inch, so 15 twips make one pixel at 96 dpi.
inline constexpr int twips_per_inch = 1440;

// Converts twips to pixels at `dpi`, rounding to the nearest pixel (halves away from zero),
// so that a whole number of pixels at 96 dpi converts exactly, negatives included.
constexpr int twips_to_pixels(int twips, int dpi) {
    long long const scaled = static_cast<long long>(twips) * dpi;
    long long const half = twips_per_inch / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / twips_per_inch
                                        : -((-scaled + half) / twips_per_inch));
}

// Where one picture of the set sits, in twips from the client area's top-left corner.
struct SlotLayout {
    std::string_view name;
    std::int16_t left;
    std::int16_t top;
    std::int16_t width;
    std::int16_t height;
};

// The sixteen slots, in frame order. Width and height are each picture's own pixel size
// times 15. Slot 15 starts 3 pixels above the client area; slots overlap freely, since only
// one is ever visible.
inline constexpr std::array<SlotLayout, frame_count> picture_layout{{
    {"Image1", 0, 1260, 3375, 7005},
    {"Image2", 1710, 90, 2610, 5280},
    {"Image3", 6750, 630, 2895, 4455},
    {"Image4", 810, 2250, 5100, 7605},
    {"Image5", 315, 405, 3735, 7680},
    {"Image6", 4500, 270, 7875, 5685},
    {"Image7", 6435, 225, 2640, 5265},
    {"Image8", 2700, 3195, 3300, 5520},
    {"Image9", 315, 5760, 3105, 4560},
    {"Image10", 6120, 2700, 4005, 5310},
    {"Image11", 3195, 2700, 2940, 5550},
    {"Image12", 3420, 0, 4635, 6555},
    {"Image13", 7245, 4050, 4020, 4095},
    {"Image14", 495, 360, 3300, 5520},
    {"Image15", 8190, -45, 4500, 10380},
    {"Image16", 4680, 4140, 4500, 6075},
}};

// The pixel size a slot's picture must have: its stored size at 15 twips per pixel.
constexpr platform::PixelSize stored_picture_size(SlotLayout const& layout) {
    return {layout.width / 15, layout.height / 15};
}

// Where frame 1..16's picture has its top-left corner at `dpi`, in client pixels.
constexpr platform::PixelPoint picture_origin(int frame, int dpi) {
    SlotLayout const& layout = picture_layout[frame_index(frame)];
    return {twips_to_pixels(layout.left, dpi), twips_to_pixels(layout.top, dpi)};
}

// Where frame 1..16's picture lands at `dpi`, in client pixels: its place scales with the
// DPI, its size is its own. It may reach beyond the client area, which clips it.
constexpr platform::PixelRect picture_rect(int frame, int dpi) {
    platform::PixelPoint const origin = picture_origin(frame, dpi);
    platform::PixelSize const size = stored_picture_size(picture_layout[frame_index(frame)]);
    return {origin.x, origin.y, size.width, size.height};
}

// One picture of the set, where it sits and whether it is shown. A hidden slot is neither
// drawn nor hit by clicks.
struct PictureSlot {
    std::string_view name;
    platform::PictureId picture = 0;
    platform::PixelRect pixels; // where the decoded picture lands in the client area
    bool visible = false;
};

// The built-in JPEG bytes of frame 1..16, and the icon as an .ico file.
std::span<const std::uint8_t> embedded_picture(int frame);
std::span<const std::uint8_t> embedded_icon();

} // namespace slideshow
