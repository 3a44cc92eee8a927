#pragma once

#include "kit/expected_frames.h"
#include "kit/x_connection.h"

#include <X11/extensions/XShm.h>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace reliability {

// Tells which frame is on screen from a few pixels: for each frame, points of its picture
// whose colours no other frame shows there. Each look is one XShmGetImage of the client area
// into shared memory, so that it can look every few milliseconds without loading the server.
class FrameProbe {
public:
    static platform::Result<std::unique_ptr<FrameProbe>> create(kit::XConnection const& x,
                                                                kit::ExpectedFrames const& frames);

    FrameProbe(FrameProbe const&) = delete;
    FrameProbe& operator=(FrameProbe const&) = delete;
    ~FrameProbe();

    // The frame whose pixels the screen shows at every probe point; nothing while none does
    // (say, in the middle of a repaint).
    platform::Result<std::optional<int>> frame_on_screen() const;

private:
    using Colour = std::array<std::uint8_t, 3>;

    explicit FrameProbe(kit::XConnection const& x) : m_x(x) {}

    kit::XConnection const& m_x;
    std::vector<platform::PixelPoint> m_points;     // in the client area
    std::array<std::vector<Colour>, 16> m_expected; // per frame, per point
    XShmSegmentInfo m_segment{};
    XImage* m_image = nullptr;
    bool m_attached = false;
};

} // namespace reliability
