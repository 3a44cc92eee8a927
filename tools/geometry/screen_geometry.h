#pragma once

#include "platform/platform.h"

namespace geometry {

// Where the program's window and pictures land on a screen of `dpi` with no window manager,
// as the core computes them. A picture's place scales with the DPI; its size is its own in
// pixels.
class ScreenGeometry {
public:
    explicit ScreenGeometry(int dpi = 96);

    int dpi() const { return m_dpi; }

    // The window's client area on the screen.
    platform::PixelRect client_on_screen() const { return m_client; }

    // Where frame 1..16's picture sits in the client area. It may reach beyond the client
    // area, which clips it.
    platform::PixelRect slot_in_client(int frame) const;

    // The part of frame `frame`'s picture the client area shows, in client coordinates.
    platform::PixelRect visible_slot_in_client(int frame) const;

    // A client point that no part of frame `frame`'s picture covers.
    platform::PixelPoint background_in_client(int frame) const;

    // A client point in the middle of frame `frame`'s picture.
    platform::PixelPoint picture_centre_in_client(int frame) const;

    platform::PixelPoint to_screen(platform::PixelPoint client) const {
        return {m_client.x + client.x, m_client.y + client.y};
    }

private:
    int m_dpi;
    platform::PixelRect m_client;
};

} // namespace geometry
