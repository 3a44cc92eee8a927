/*
 * Picks probe points by comparing the frames' expected images, then recognises a frame by the
 * captured colours at those points. Creation settles the points first, then every frame's expected
 * colours in the same point order, and last the capture and the client area's place on screen.
 * Each look relies on that shared order when it compares its colours with a frame's list.
 */
#include "frame_probe.h"

#include <algorithm>
#include <cstdint>

namespace reliability {

namespace {

constexpr int frame_count = 16;
constexpr int points_per_frame = 2;
constexpr int grid_step = 11;
// A point tells its frame apart when every other frame differs there by this much in some
// channel: far more than any rounding, so that a near miss cannot pass for a match.
constexpr int distinct = 48;

// The largest gap in one channel, not the sum: (10, 200, 30) against (12, 150, 30) gives 50, which
// passes the threshold of 48.
int difference(std::uint8_t const* a, std::uint8_t const* b) {
    int largest = 0;
    for (int channel = 0; channel < 3; ++channel)
        largest = std::max(largest, std::abs(int{a[channel]} - int{b[channel]}));
    return largest;
}

} // namespace

platform::Result<std::unique_ptr<FrameProbe>>
FrameProbe::create(kit::XConnection const& x, kit::ExpectedFrames const& frames) {
    std::unique_ptr<FrameProbe> owner(new FrameProbe());
    FrameProbe& probe = *owner;
    platform::PixelRect const on_screen = frames.geometry().client_on_screen();
    platform::PixelRect const client{0, 0, on_screen.width, on_screen.height};
    for (int frame = 1; frame <= frame_count; ++frame) {
        platform::PixelRect const slot = frames.slot(frame);
        int found = 0;
        for (int y = slot.y + grid_step / 2; y < slot.y + slot.height && found < points_per_frame;
             y += grid_step) {
            for (int column = slot.x + grid_step / 2; column < slot.x + slot.width;
                 column += grid_step) {
                if (!client.contains({column, y}))
                    continue;
                std::uint8_t const* const own = frames.client(frame).at(column, y);
                bool unique = true;
                for (int other = 1; other <= frame_count && unique; ++other)
                    unique = other == frame ||
                             difference(own, frames.client(other).at(column, y)) >= distinct;
                if (unique) {
                    probe.m_points.push_back({column, y});
                    ++found;
                    // Spreads the points over the height: in a slot 297 high the skip is 99, and
                    // the loop's own step puts the next row 110 lower.
                    y += slot.height / (points_per_frame + 1); // the next one lower down
                    break;
                }
            }
        }
        // One point is enough; only a frame with none makes creation fail.
        if (found == 0)
            return platform::Error{"choosing probe points",
                                   "no point tells frame " + std::to_string(frame) + " apart"};
    }
    // Runs once all points are known, since each frame needs its colour at every point, including
    // those chosen for other frames.
    for (int frame = 1; frame <= frame_count; ++frame) {
        auto& expected = probe.m_expected[static_cast<std::size_t>(frame - 1)];
        for (platform::PixelPoint const point : probe.m_points) {
            std::uint8_t const* const rgb = frames.client(frame).at(point.x, point.y);
            expected.push_back({rgb[0], rgb[1], rgb[2]});
        }
    }

    auto capture = kit::SharedMemoryCapture::create(x, {client.width, client.height});
    if (!capture)
        return capture.error();
    probe.m_capture = std::move(*capture);
    probe.m_client_origin = {on_screen.x, on_screen.y};
    return owner;
}

platform::Result<std::optional<int>> FrameProbe::frame_on_screen() const {
    if (auto captured = m_capture->capture(m_client_origin); !captured)
        return captured.error();
    std::vector<Colour> seen;
    seen.reserve(m_points.size());
    for (platform::PixelPoint const point : m_points)
        seen.push_back(m_capture->pixel(point.x, point.y));
    // Equality must be exact at every point. At most one frame can match, since each has a point
    // where all others differ by at least 48.
    for (int frame = 1; frame <= frame_count; ++frame) {
        if (m_expected[static_cast<std::size_t>(frame - 1)] == seen)
            return std::optional<int>{frame};
    }
    // Matching no frame is a success with an empty value, distinct from a failed capture.
    return std::optional<int>{};
}

} // namespace reliability
