#pragma once

#include "expected_frames.h"
#include "x_connection.h"

#include <array>
#include <optional>
#include <vector>

namespace reliability {

// Tells which frame is on screen from a few pixels: for each frame, points of its picture
// whose colours no other frame shows there. Light enough to look every few milliseconds.
class FrameProbe {
public:
    static platform::Result<FrameProbe> create(e2e::ExpectedFrames const& frames);

    // The frame whose pixels the screen shows at every probe point; nothing while none does
    // (say, in the middle of a repaint).
    platform::Result<std::optional<int>> frame_on_screen(e2e::XConnection const& x) const;

private:
    using Colour = std::array<std::uint8_t, 3>;

    std::vector<platform::PixelPoint> m_points;     // in the client area
    std::array<std::vector<Colour>, 16> m_expected; // per frame, per point
    platform::PixelRect m_bounds;                   // of the points, on the screen
};

} // namespace reliability
