#pragma once

#include "platform/picture_placements.h"
#include "platform/platform.h"
#include "platform/win32/handle_traits.h"
#include "platform/win32/jpeg_decoder.h"

#include <array>
#include <string>
#include <windows.h>

namespace platform::win32 {

// The window's picture elements, each a bitmap decoded by the Windows Imaging Component, and
// what they look like on the screen. A change only marks the areas it leaves to repaint; the
// system then sends WM_PAINT once the message queue is empty, after the current step, and
// paint() draws the visible pictures over the background the class brush has erased.
class WindowPainter {
public:
    explicit WindowPainter(HWND window) : m_window(window) {}

    // Decodes picture `id` with `decoder` (replacing an earlier one) at `origin`, hidden
    // unless the earlier one was shown, and returns its size; fails `step`.
    Result<PixelSize> add_picture(JpegDecoder const& decoder, PictureId id,
                                  std::span<const std::uint8_t> jpeg, PixelPoint origin,
                                  std::string const& step);
    Outcome set_picture_visibility(PictureId id, Visibility visibility);
    Outcome move_picture(PictureId id, PixelPoint origin);

    // Answers WM_PAINT.
    Outcome paint();

private:
    // Marks the areas a change leaves for the next WM_PAINT.
    Outcome invalidate(Repaint const& repaint);
    // Puts the visible pictures on `dc`, one-to-one, clipped to what it paints.
    Outcome draw_pictures(HDC dc) const;

    HWND m_window;
    std::array<UniqueBitmap, frame_count> m_bitmaps;
    PicturePlacements m_placements;
};

} // namespace platform::win32
