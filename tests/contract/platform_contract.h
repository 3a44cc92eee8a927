#pragma once

// The promises of the platform seam that no capture of the running program can see, checked
// in-process against a real backend: the same cases for the X11 platform on a private Xvfb
// and for the Win32 platform under Wine. What differs between them is here.

#include "platform/platform.h"

#include <memory>

namespace contract {

// Where the cases put the window's client area on the screen, in pixels.
inline constexpr platform::PixelRect client_area{120, 80, 320, 240};

// One backend under test, with the means to look at its window and to click on it.
class Backend {
public:
    virtual ~Backend() = default;

    // A new platform of this backend, with no window yet.
    virtual std::unique_ptr<platform::Platform> make_platform() = 0;

    // The colour drawn at `point` of the client area.
    virtual platform::Result<platform::Rgb> pixel(platform::PixelPoint point) = 0;

    // Presses and releases the left button at `point` of the client area through the
    // system's own input, as a user's mouse does; the window gets the click from its event
    // loop afterwards.
    virtual platform::Outcome click(platform::PixelPoint point) = 0;
};

// The backend linked into this test program; started afresh for each case.
platform::Result<std::unique_ptr<Backend>> start_backend();

} // namespace contract
