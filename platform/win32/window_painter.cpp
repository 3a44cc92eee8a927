#include "platform/win32/window_painter.h"

#include "platform/backend.h"
#include "platform/win32/system_error.h"

#include <utility>

namespace platform::win32 {

namespace {

// A 32-bit DIB section of `size`, rows top-down, ready to be blitted one-to-one, and where its
// pixels are.
struct TopDownBitmap {
    UniqueBitmap bitmap;
    std::uint8_t* pixels = nullptr;
};

Result<TopDownBitmap> make_top_down_bitmap(PixelSize size, std::string const& step) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height; // negative: rows run top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr)
        return Error{step, "making its bitmap: " + system_error_text(GetLastError())};
    return TopDownBitmap{std::move(bitmap), static_cast<std::uint8_t*>(bits)};
}

// Keeps a GDI object (not a region) selected into a device context for a scope.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
    ~Selection() {
        if (*this)
            SelectObject(m_dc, m_previous);
    }
    Selection(Selection const&) = delete;
    Selection& operator=(Selection const&) = delete;

    // For objects other than regions, SelectObject fails with null.
    explicit operator bool() const { return m_previous != nullptr; }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

} // namespace

Result<PixelSize> WindowPainter::add_picture(JpegDecoder const& decoder, PictureId id,
                                             std::span<const std::uint8_t> jpeg, PixelPoint origin,
                                             std::string const& step) {
    auto size = decoder.read_size(jpeg, step);
    if (!size)
        return size.error();
    auto bitmap = make_top_down_bitmap(*size, step);
    if (!bitmap)
        return bitmap.error();
    if (auto status = decoder.decode(jpeg, *size, GUID_WICPixelFormat32bppBGR, size->width * 4,
                                     bitmap->pixels, step);
        !status)
        return status.error();
    m_bitmaps[static_cast<std::size_t>(id - 1)] = std::move(bitmap->bitmap);
    if (auto status =
            invalidate(m_placements.place(id, {origin.x, origin.y, size->width, size->height}));
        !status)
        return status.error();
    return *size;
}

Outcome WindowPainter::set_picture_visibility(PictureId id, Visibility visibility) {
    // Erasing fills the uncovered part with the class brush.
    return invalidate(m_placements.set_visibility(id, visibility));
}

Outcome WindowPainter::move_picture(PictureId id, PixelPoint origin) {
    return invalidate(m_placements.move(id, origin));
}

Outcome WindowPainter::invalidate(Repaint const& repaint) {
    for (PixelRect const& rect : repaint) {
        RECT const area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
        if (!InvalidateRect(m_window, &area, TRUE))
            return last_error("marking a picture for repainting");
    }
    return Outcome::ok();
}

Outcome WindowPainter::paint() {
    PAINTSTRUCT paint_info{};
    HDC const dc = BeginPaint(m_window, &paint_info);
    if (dc == nullptr)
        return Error{"painting the window", "BeginPaint failed"};
    Outcome status = draw_pictures(dc);
    EndPaint(m_window, &paint_info);
    return status;
}

// The background is already erased with the class brush; the visible pictures go on top,
// one-to-one, clipped by the paint DC to the client area.
Outcome WindowPainter::draw_pictures(HDC dc) const {
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    if (!memory)
        return Error{"painting the window", "CreateCompatibleDC failed"};
    for (PictureArea const& picture : m_placements.visible_pictures()) {
        Selection const selection(memory.get(),
                                  m_bitmaps[static_cast<std::size_t>(picture.picture - 1)].get());
        if (!selection)
            return Error{numbered("drawing picture", picture.picture), "SelectObject failed"};
        PixelRect const& rect = picture.rect;
        if (!BitBlt(dc, rect.x, rect.y, rect.width, rect.height, memory.get(), 0, 0, SRCCOPY))
            return last_error(numbered("drawing picture", picture.picture));
    }
    return Outcome::ok();
}

} // namespace platform::win32
