#pragma once

#include "kit/rgb_image.h"
#include "platform/platform.h"

#include <array>

namespace kit {

// Where the window's client area must be on Xvfb's 96 dpi screen with no window manager.
inline constexpr platform::PixelRect client_on_screen{104, 40, 863, 693};

// Where frame 1..16's picture sits in the client area: the program's own layout table in
// twips, converted at 96 dpi. It may reach beyond the client area, which clips it.
platform::PixelRect slot_in_client(int frame);

// A client point that no part of frame `frame`'s picture covers.
platform::PixelPoint background_in_client(int frame);

// A client point in the middle of frame `frame`'s picture.
platform::PixelPoint picture_centre_in_client(int frame);

platform::PixelPoint to_screen(platform::PixelPoint client);

// The client area as it must look while a frame is on screen: black, with that frame's
// built-in picture, decoded by TurboJPEG from the same embedded bytes, at its slot.
class ExpectedFrames {
public:
    static platform::Result<ExpectedFrames> decode();

    RgbImage const& client(int frame) const {
        return m_clients[static_cast<std::size_t>(frame - 1)];
    }

private:
    std::array<RgbImage, 16> m_clients;
};

} // namespace kit
