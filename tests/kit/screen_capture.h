#pragma once

#include "kit/rgb_image.h"
#include "kit/x_connection.h"
#include "platform/platform.h"

#include <X11/extensions/XShm.h>
#include <array>
#include <memory>

namespace kit {

// What the X server holds in a rectangle of the root window: the pixels a user would see.
platform::Result<RgbImage> capture_screen(XConnection const& x, platform::PixelRect area);

// The same through MIT-SHM, for callers that look every millisecond or so: one XShmGetImage
// into memory shared with the server, then as many pixels as are needed read from it.
class SharedMemoryCapture {
public:
    static platform::Result<std::unique_ptr<SharedMemoryCapture>> create(XConnection const& x,
                                                                         platform::PixelSize size);

    SharedMemoryCapture(SharedMemoryCapture const&) = delete;
    SharedMemoryCapture& operator=(SharedMemoryCapture const&) = delete;
    ~SharedMemoryCapture();

    platform::PixelSize size() const { return m_size; }

    // Captures the rectangle of this size whose top-left corner is `origin` on the screen.
    platform::Outcome capture(platform::PixelPoint origin);

    // A pixel of the last capture, and the whole of it.
    std::array<std::uint8_t, 3> pixel(int x, int y) const;
    RgbImage image() const;

private:
    explicit SharedMemoryCapture(XConnection const& x) : m_x(x) {}

    XConnection const& m_x;
    platform::PixelSize m_size;
    XShmSegmentInfo m_segment{};
    XImage* m_image = nullptr;
    bool m_attached = false;
};

// The contents of a rectangle of one window, in its own coordinates. For servers whose root
// window holds nothing, such as a rootless XWayland, where each window is drawn by the
// compositor.
platform::Result<RgbImage> capture_window(XConnection const& x, ::Window window,
                                          platform::PixelRect area);

} // namespace kit
