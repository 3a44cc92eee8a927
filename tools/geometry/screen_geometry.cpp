/*
 * Turns the slideshow's own layout functions into client-area positions for one DPI, fixed at
 * construction. The other methods build on slot_in_client, whose result is unclipped.
 */
#include "geometry/screen_geometry.h"

#include "slideshow/form1.h"
#include "slideshow/picture_set.h"

namespace geometry {

ScreenGeometry::ScreenGeometry(int dpi) : m_dpi(dpi), m_client{slideshow::form_client_rect(dpi)} {}

platform::PixelRect ScreenGeometry::slot_in_client(int frame) const {
    return slideshow::picture_rect(frame, m_dpi);
}

// Slots are relative to the client area, so the clip starts at 0, 0, not at m_client's screen
// position.
platform::PixelRect ScreenGeometry::visible_slot_in_client(int frame) const {
    return platform::intersect(slot_in_client(frame), {0, 0, m_client.width, m_client.height});
}

platform::PixelPoint ScreenGeometry::background_in_client(int frame) const {
    platform::PixelRect const slot = slot_in_client(frame);
    int const right = m_client.width - 1;
    int const bottom = m_client.height - 1;
    // Tries points 8 pixels in from the corners, bottom right first: (291, 191) in a 300x200
    // client.
    for (platform::PixelPoint point :
         {platform::PixelPoint{right - 8, bottom - 8}, platform::PixelPoint{8, 8},
          platform::PixelPoint{right - 8, 8}, platform::PixelPoint{8, bottom - 8}}) {
        if (!slot.contains(point))
            return point;
    }
    return {right, bottom};
}

platform::PixelPoint ScreenGeometry::picture_centre_in_client(int frame) const {
    platform::PixelRect const slot = slot_in_client(frame);
    return {slot.x + slot.width / 2, slot.y + slot.height / 2};
}

} // namespace geometry
