/*
 * Records changes to the window's pictures as damaged rectangles and turns them into pixels in
 * shared memory when paint() runs. Changes pass through mark_dirty(), which adds a rectangle to
 * two kinds of list: m_frame_damage, for telling the compositor what changed, and the stale list
 * of each buffer that has pixels, for telling draw() what that buffer lacks. paint() keeps a fixed
 * order: finish decoding, find a free buffer, draw, attach, report the damage, clear it.
 */
#include "platform/wayland/window_painter.h"

#include "platform/posix/trace.h"
#include "platform/repaint_plan.h"

#include <algorithm>
#include <cstring>
#include <wayland-client.h>

namespace platform::wayland {

using platform::PictureArea;
using platform::PixelPoint;
using platform::PixelRect;
using platform::PixelSize;
using platform::RepaintPlan;
using platform::Result;

namespace {

// Packs the colour as 0xffRRGGBB: red 0x12, green 0x34, blue 0x56 give 0xff123456. XRGB8888
// ignores the top byte.
std::uint32_t xrgb(platform::Rgb colour) {
    return 0xff000000U | std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 |
           std::uint32_t{colour.blue};
}

} // namespace

Result<std::unique_ptr<WindowPainter>> WindowPainter::create(wl_shm* shm, PixelSize client,
                                                             platform::Rgb background) {
    auto pictures = PictureStore::create();
    if (!pictures)
        return pictures.error();
    std::unique_ptr<WindowPainter> painter(
        new WindowPainter(shm, client, xrgb(background), std::move(pictures).value()));
    // Without this the first paint() would find no damage and attach nothing.
    painter->mark_dirty({0, 0, client.width, client.height});
    return painter;
}

Result<PixelSize> WindowPainter::add_picture(platform::PictureId id,
                                             std::span<const std::uint8_t> jpeg, PixelPoint origin,
                                             std::string const& step) {
    SLIDESHOW_TRACE_MARK(picture_begun, id);
    auto size = m_pictures->add(id, jpeg, step);
    if (!size)
        return size.error();
    SLIDESHOW_TRACE_MARK(picture_decoded, id);
    // Reached only when the store accepted the picture, so a failed add leaves placements and
    // damage as they were.
    mark_dirty(m_placements.place(id, {origin.x, origin.y, size->width, size->height}));
    return size;
}

void WindowPainter::set_picture_visibility(platform::PictureId id,
                                           platform::Visibility visibility) {
    mark_dirty(m_placements.set_visibility(id, visibility));
}

void WindowPainter::move_picture(platform::PictureId id, PixelPoint origin) {
    mark_dirty(m_placements.move(id, origin));
}

void WindowPainter::mark_dirty(platform::Repaint const& repaint) {
    for (PixelRect const& rect : repaint)
        mark_dirty(rect);
}

void WindowPainter::resize(PixelSize size) {
    // Set before mark_dirty() below, which measures damage against m_client.
    m_client = size;
    // A buffer the compositor holds goes when it is replaced: the new one is attached at once.
    for (Buffer& buffer : m_buffers)
        buffer = Buffer{};
    // These rectangles belong to the old size; the whole new area replaces them.
    m_frame_damage.clear();
    mark_dirty({0, 0, size.width, size.height});
}

void WindowPainter::mark_dirty(PixelRect rect) {
    add_damage(m_frame_damage, rect, m_client);
    // The buffers take turns, so each keeps its own list: after a frame drawn into the second, the
    // first still lacks that frame's changes. A buffer without pixels is skipped because
    // free_buffer() marks it wholly stale when it makes it.
    for (Buffer& buffer : m_buffers) {
        if (buffer.pixels)
            add_damage(buffer.stale, rect, m_client);
    }
}

Result<WindowPainter::Buffer*> WindowPainter::free_buffer(std::string const& step) {
    for (Buffer& buffer : m_buffers) {
        if (buffer.pixels && !buffer.pixels->busy())
            return &buffer;
    }
    for (Buffer& buffer : m_buffers) {
        if (buffer.pixels)
            continue;
        auto pixels = ShmBuffer::create(m_shm, m_client, step);
        if (!pixels)
            return pixels.error();
        buffer.pixels = std::move(pixels).value();
        buffer.stale = {{0, 0, m_client.width, m_client.height}};
        buffer.fresh = true;
        return &buffer;
    }
    // Null here is a successful result, not an error: both buffers are held and paint() has to
    // wait.
    return static_cast<Buffer*>(nullptr);
}

void WindowPainter::draw(Buffer& buffer) {
    std::vector<PictureArea> const visible = m_placements.visible_pictures();
    // A fresh buffer is all zero, which is black already: its stale areas need only their
    // pictures.
    bool const black_already = buffer.fresh && (m_background & 0xffffffU) == 0;
    // The first argument lists areas to fill with the background before pictures go on top. For a
    // new buffer on a black background it is empty, and the stale areas are passed last instead.
    RepaintPlan const plan = black_already ? plan_repaint({}, m_client, visible, buffer.stale)
                                           : plan_repaint(buffer.stale, m_client, visible);
    buffer.stale.clear();
    buffer.fresh = false;

    ShmBuffer const& pixels = *buffer.pixels;
    for (PixelRect const& rect : plan.black) {
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            auto* const row = reinterpret_cast<std::uint32_t*>(pixels.row(y)) + rect.x;
            std::fill_n(row, rect.width, m_background);
        }
    }
    for (PictureArea const& part : plan.pictures) {
        PicturePixels const picture = m_pictures->pixels(part.picture);
        PixelRect const placed = m_placements.rect(part.picture);
        auto const width = static_cast<std::size_t>(part.rect.width) * 4;
        for (int y = part.rect.y; y < part.rect.y + part.rect.height; ++y) {
            // Finds the part's first pixel within the picture, at 4 bytes a pixel. For a picture
            // placed at (100, 50) and a part starting at (110, 60), that is row 10, byte 40.
            std::uint8_t const* const source =
                picture.pixels +
                static_cast<std::size_t>(y - placed.y) * static_cast<std::size_t>(picture.pitch) +
                static_cast<std::size_t>(part.rect.x - placed.x) * 4;
            std::memcpy(pixels.row(y) + static_cast<std::size_t>(part.rect.x) * 4, source, width);
        }
    }
}

Result<bool> WindowPainter::paint(wl_surface* surface, std::string const& step) {
    if (m_frame_damage.empty())
        return false;
    // draw() reads decoded pixels, so this has to come first.
    if (auto status = m_pictures->finish_decoding(); !status)
        return status.error();
    auto buffer = free_buffer(step);
    if (!buffer)
        return buffer.error();
    // The damage is kept, so a later call paints it.
    if (*buffer == nullptr)
        return false;
    draw(**buffer);
    wl_surface_attach(surface, (*buffer)->pixels->get(), 0, 0);
    for (PixelRect const& rect : m_frame_damage)
        wl_surface_damage_buffer(surface, rect.x, rect.y, rect.width, rect.height);
    m_frame_damage.clear();
    (*buffer)->pixels->mark_busy();
    SLIDESHOW_TRACE_MARK(painted, 0);
    return true;
}

} // namespace platform::wayland
