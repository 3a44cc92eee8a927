#pragma once

#include "platform/linux/xlib.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace bench {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Reads the root window of a local X server through MIT-SHM: what is on the screen, the
// pixels a user would see, at 32 bits per pixel in the server's byte order.
class ScreenReader {
public:
    // Connects to $DISPLAY; none (with a message) when it cannot or the server lacks MIT-SHM
    // or 32-bit pixels.
    static std::unique_ptr<ScreenReader> open();

    ScreenReader(ScreenReader const&) = delete;
    ScreenReader& operator=(ScreenReader const&) = delete;
    ~ScreenReader();

    // Captures `area` of the screen; rows of area.width pixels, valid until the next capture
    // of an area of the same size. Null when the server refused.
    std::uint32_t const* capture(ScreenRect area);

    // Asks every top-level window on the screen to close, as a window manager would
    // (WM_DELETE_WINDOW); returns how many were asked.
    int close_top_level_windows();

private:
    struct SharedImage;

    explicit ScreenReader(Display* display);
    SharedImage* image_for(int width, int height);

    Display* m_display;
    std::map<std::pair<int, int>, std::unique_ptr<SharedImage>> m_images;
};

} // namespace bench
