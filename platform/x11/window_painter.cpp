/*
 * Collects damage to the window and repairs it in one pass. Picture changes and exposures add
 * rectangles to one of two lists: areas that need everything redrawn, and areas the server has
 * already filled with the background. Painting turns both lists and the visible pictures into a
 * plan of background rectangles and picture parts, empties the lists, and sends the requests. The
 * picture store supplies the pixels, and the first paint after decoding also moves them to the
 * server. Pictures must be decoded before they are shown, which the visibility change ensures.
 */
#include "platform/x11/window_painter.h"

#include "platform/posix/trace.h"
#include "platform/repaint_plan.h"

#include <cstdint>
#include <utility>

namespace platform::x11 {

using platform::Outcome;
using platform::PixelPoint;
using platform::PixelRect;
using platform::PixelSize;
using platform::Result;

namespace {

// Called only for a trace mark, hence the attribute. The width is widened before multiplying, so
// the product is taken in 64 bits.
[[maybe_unused]] std::int64_t drawn_pixels(RepaintPlan const& plan) {
    std::int64_t pixels = 0;
    for (PixelRect const& rect : plan.black)
        pixels += std::int64_t{rect.width} * rect.height;
    for (PictureArea const& part : plan.pictures)
        pixels += std::int64_t{part.rect.width} * part.rect.height;
    return pixels;
}

} // namespace

WindowPainter::WindowPainter(XDisplay& display, Window window, PixelSize client, XGc gc,
                             std::unique_ptr<PictureStore> pictures)
    : m_display(display), m_window(window), m_client(client), m_gc(std::move(gc)),
      m_pictures(std::move(pictures)) {}

Result<std::unique_ptr<WindowPainter>> WindowPainter::create(XDisplay& display, Window window,
                                                             PixelSize client,
                                                             unsigned long background,
                                                             std::string const& step) {
    Display* const x = display.get();
    XGCValues gc_values{};
    gc_values.foreground = background;
    // Otherwise each copy from a pixmap would make the server send back a GraphicsExpose or
    // NoExpose event.
    gc_values.graphics_exposures = False;
    XGc gc(XCreateGC(x, window, GCForeground | GCGraphicsExposures, &gc_values), {x});
    // Requests are asynchronous, so a failure to make the context shows up only after this round
    // trip; checking now reports it under the caller's step.
    if (auto status = display.sync(step); !status)
        return status.error();
    auto pictures = PictureStore::create(display);
    if (!pictures)
        return pictures.error();
    return std::unique_ptr<WindowPainter>(
        new WindowPainter(display, window, client, std::move(gc), std::move(pictures).value()));
}

Result<PixelSize> WindowPainter::add_picture(platform::PictureId id,
                                             std::span<const std::uint8_t> jpeg, PixelPoint origin,
                                             std::string const& step) {
    SLIDESHOW_TRACE_MARK(picture_begun, id);
    auto size = m_pictures->add(id, jpeg, step);
    if (!size)
        return size.error();
    SLIDESHOW_TRACE_MARK(picture_decoded, id);
    // Reached only when the store took the picture, because the rectangle needs the size it
    // returned; a failed add leaves placement and damage as they were.
    mark_dirty(m_placements.place(id, {origin.x, origin.y, size->width, size->height}));
    return size;
}

Outcome WindowPainter::set_picture_visibility(platform::PictureId id,
                                              platform::Visibility visibility) {
    // Comes before the change of visibility, so a decoding failure leaves the picture's state
    // alone and marks nothing for repaint.
    if (auto status = m_pictures->finish_decoding(); !status)
        return status;
    mark_dirty(m_placements.set_visibility(id, visibility));
    return Outcome::ok();
}

void WindowPainter::move_picture(platform::PictureId id, PixelPoint origin) {
    mark_dirty(m_placements.move(id, origin));
}

void WindowPainter::mark_dirty(platform::Repaint const& repaint) {
    for (PixelRect const& rect : repaint)
        add_damage(m_dirty, rect, m_client);
}

// Kept apart from the dirty areas so that the plan can leave out background the server has already
// drawn.
void WindowPainter::mark_cleared(PixelRect area) {
    add_damage(m_cleared, area, m_client);
}

void WindowPainter::paint() {
    // With no damage the move to the server below is skipped as well; it then waits for the next
    // paint that has something to draw.
    if (m_dirty.empty() && m_cleared.empty())
        return;
    RepaintPlan const plan =
        plan_repaint(m_dirty, m_client, m_placements.visible_pictures(), m_cleared);
    // The plan now holds what is to be drawn, so the lists start empty for the next round and
    // nothing is painted twice.
    m_dirty.clear();
    m_cleared.clear();

    Display* const x = m_display.get();
    // The X protocol carries rectangles with 16-bit fields, hence the narrowing copies.
    std::vector<XRectangle> black;
    black.reserve(plan.black.size());
    for (PixelRect const& rect : plan.black)
        black.push_back({static_cast<short>(rect.x), static_cast<short>(rect.y),
                         static_cast<unsigned short>(rect.width),
                         static_cast<unsigned short>(rect.height)});
    if (!black.empty())
        XFillRectangles(x, m_window, m_gc.get(), black.data(), static_cast<int>(black.size()));
    for (PictureArea const& part : plan.pictures) {
        // The plan is in window coordinates, the store's source in the picture's own. A part at x
        // 120 of a picture placed at x 100 is read from column 20 and still drawn at 120.
        PixelRect const placed = m_placements.rect(part.picture);
        m_pictures->put(
            m_window, m_gc.get(), part.picture,
            {part.rect.x - placed.x, part.rect.y - placed.y, part.rect.width, part.rect.height},
            {part.rect.x, part.rect.y});
    }
    // Sends the drawing off before the much larger transfer of whole pictures below can be queued.
    XFlush(x);
    SLIDESHOW_TRACE_MARK(painted, drawn_pixels(plan));
    SLIDESHOW_TRACE_MARK(paint_rects,
                         static_cast<std::int64_t>(plan.black.size() + plan.pictures.size()));
    // The flag lets the transfer happen once. A paint that comes before decoding has finished
    // leaves it unset, and a later paint tries again.
    if (!m_pictures_on_server && m_pictures->decoded()) {
        // After the first paint with the pictures decoded, so that it waits for none of this:
        // from now on a change of picture is a copy within the server, not one through the
        // connection.
        m_pictures->keep_on_server(m_window, m_gc.get());
        m_pictures_on_server = true;
    }
}

} // namespace platform::x11
