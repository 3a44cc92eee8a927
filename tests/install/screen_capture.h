#pragma once

#include "platform/result.h"
#include "rgb_image.h"

#include <memory>
#include <string>

struct _XDisplay;

namespace install_test {

// A connection to an X server to read its screen with.
class ScreenReader {
public:
    static platform::Result<ScreenReader> open(std::string const& display);

    // The pixels of the root window in the rectangle at (x, y), as the screen shows them.
    platform::Result<RgbImage> capture(int x, int y, int width, int height) const;

private:
    struct DisplayCloser {
        void operator()(_XDisplay* display) const;
    };
    explicit ScreenReader(_XDisplay* display) : m_display(display) {}

    std::unique_ptr<_XDisplay, DisplayCloser> m_display;
};

} // namespace install_test
