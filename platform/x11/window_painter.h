#pragma once

#include "platform/picture_placements.h"
#include "platform/platform.h"
#include "platform/x11/picture_store.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_resources.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

// The window's picture elements and what they look like on the screen. Changes and exposures
// only mark areas as damaged; paint() then brings those areas up to date in one go, drawing
// each pixel once, with its final colour. Pictures come from the picture store: X images at
// first, pixmaps on the server from the first paint after they are decoded.
class WindowPainter {
public:
    // Paints `window`, whose client area is `client` and background `background`, and prepares
    // the store for its pictures; fails `step` with an X error from any request so far.
    static platform::Result<std::unique_ptr<WindowPainter>> create(XDisplay& display, Window window,
                                                                   platform::PixelSize client,
                                                                   unsigned long background,
                                                                   std::string const& step);

    WindowPainter(WindowPainter const&) = delete;
    WindowPainter& operator=(WindowPainter const&) = delete;

    // Places picture `id` (replacing an earlier one) at `origin`, hidden unless the earlier one
    // was shown, and returns its size; fails `step`. See PictureStore::add.
    platform::Result<platform::PixelSize> add_picture(platform::PictureId id,
                                                      std::span<const std::uint8_t> jpeg,
                                                      platform::PixelPoint origin,
                                                      std::string const& step);

    // Shows or hides picture `id`. The pictures added so far are decoded first, and the
    // decoding threads end: a picture shown is drawn from its pixels from now on, and one
    // whose decoding failed fails here, under its own step.
    platform::Outcome set_picture_visibility(platform::PictureId id,
                                             platform::Visibility visibility);
    void move_picture(platform::PictureId id, platform::PixelPoint origin);

    // The server has filled `area` with the background: it needs only its pictures.
    void mark_cleared(platform::PixelRect area);

    // Draws the damaged areas, all at once, and flushes. Asynchronous: X errors arrive later,
    // for check_drawing.
    void paint();

    // Fails with an X error that has arrived from the drawing since the last check.
    platform::Outcome check_drawing() { return m_display.check("drawing the window"); }

private:
    WindowPainter(XDisplay& display, Window window, platform::PixelSize client, XGc gc,
                  std::unique_ptr<PictureStore> pictures);

    void mark_dirty(platform::Repaint const& repaint);

    XDisplay& m_display;
    Window m_window;
    platform::PixelSize m_client;
    XGc m_gc; // fills with the background
    std::unique_ptr<PictureStore> m_pictures;
    platform::PicturePlacements m_placements;
    std::vector<platform::PixelRect> m_dirty;   // client areas to repaint
    std::vector<platform::PixelRect> m_cleared; // exposed areas, black already: pictures only
    bool m_pictures_on_server = false;          // in the server's pixmaps, since the first paint
};

} // namespace platform::x11
