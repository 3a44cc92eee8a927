#include "frame_probe.h"

#include <algorithm>
#include <bit>
#include <memory>

namespace reliability {

namespace {

constexpr int frame_count = 16;
constexpr int points_per_frame = 3;
constexpr int grid_step = 11;
// A point tells its frame apart when every other frame differs there by this much in some
// channel: far more than any rounding, so that a near miss cannot pass for a match.
constexpr int distinct = 48;

int difference(std::uint8_t const* a, std::uint8_t const* b) {
    int largest = 0;
    for (int channel = 0; channel < 3; ++channel)
        largest = std::max(largest, std::abs(int{a[channel]} - int{b[channel]}));
    return largest;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int const shift = std::countr_zero(mask);
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / (mask >> shift));
}

struct DestroyImage {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

} // namespace

platform::Result<FrameProbe> FrameProbe::create(e2e::ExpectedFrames const& frames) {
    FrameProbe probe;
    platform::PixelRect const client{0, 0, e2e::client_on_screen.width,
                                     e2e::client_on_screen.height};
    for (int frame = 1; frame <= frame_count; ++frame) {
        platform::PixelRect const slot = e2e::slot_in_client(frame);
        int found = 0;
        for (int y = slot.y + grid_step / 2; y < slot.y + slot.height && found < points_per_frame;
             y += grid_step) {
            for (int x = slot.x + grid_step / 2; x < slot.x + slot.width; x += grid_step) {
                if (!client.contains({x, y}))
                    continue;
                std::uint8_t const* const own = frames.client(frame).at(x, y);
                bool unique = true;
                for (int other = 1; other <= frame_count && unique; ++other)
                    unique = other == frame ||
                             difference(own, frames.client(other).at(x, y)) >= distinct;
                if (unique) {
                    probe.m_points.push_back({x, y});
                    ++found;
                    y += slot.height / (points_per_frame + 1); // the next one lower down
                    break;
                }
            }
        }
        if (found == 0)
            return platform::Error{"choosing probe points",
                                   "no point tells frame " + std::to_string(frame) + " apart"};
    }
    for (int frame = 1; frame <= frame_count; ++frame) {
        auto& expected = probe.m_expected[static_cast<std::size_t>(frame - 1)];
        for (platform::PixelPoint const point : probe.m_points) {
            std::uint8_t const* const rgb = frames.client(frame).at(point.x, point.y);
            expected.push_back({rgb[0], rgb[1], rgb[2]});
        }
    }
    return probe;
}

platform::Result<std::optional<int>> FrameProbe::frame_on_screen(e2e::XConnection const& x) const {
    // A one-pixel image per point: a few dozen small replies load the server far less than
    // one image of the whole window.
    Visual const* visual = DefaultVisual(x.display(), DefaultScreen(x.display()));
    std::vector<Colour> seen;
    for (platform::PixelPoint const point : m_points) {
        std::unique_ptr<XImage, DestroyImage> const image{
            XGetImage(x.display(), x.root(), e2e::client_on_screen.x + point.x,
                      e2e::client_on_screen.y + point.y, 1, 1, AllPlanes, ZPixmap)};
        if (!image)
            return platform::Error{"capturing the screen", "XGetImage refused"};
        unsigned long const pixel = XGetPixel(image.get(), 0, 0);
        seen.push_back({channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                        channel(pixel, visual->blue_mask)});
    }
    for (int frame = 1; frame <= frame_count; ++frame) {
        if (m_expected[static_cast<std::size_t>(frame - 1)] == seen)
            return std::optional<int>{frame};
    }
    return std::optional<int>{};
}

} // namespace reliability
