#pragma once

#include "kit/expected_frames.h"
#include "kit/screen_capture.h"
#include "kit/x_connection.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace reliability {

// Tells which frame is on screen from a few pixels: for each frame, points of its picture
// whose colours no other frame shows there. Each look is one MIT-SHM capture of the client
// area, so that it can look every few milliseconds without loading the server.
class FrameProbe {
public:
    static platform::Result<std::unique_ptr<FrameProbe>> create(kit::XConnection const& x,
                                                                kit::ExpectedFrames const& frames);

    // The frame whose pixels the screen shows at every probe point; nothing while none does
    // (say, in the middle of a repaint).
    platform::Result<std::optional<int>> frame_on_screen() const;

private:
    using Colour = std::array<std::uint8_t, 3>;

    FrameProbe() = default;

    std::unique_ptr<kit::SharedMemoryCapture> m_capture;
    platform::PixelPoint m_client_origin;
    std::vector<platform::PixelPoint> m_points;                        // in the client area
    std::array<std::vector<Colour>, platform::frame_count> m_expected; // per frame, per point
};

} // namespace reliability
