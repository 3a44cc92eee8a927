#pragma once

#include "platform/picture_placements.h"
#include "platform/platform.h"
#include "platform/wayland/picture_store.h"
#include "platform/wayland/shm_buffer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace platform::wayland {

// The window's picture elements and what its buffers hold. Changes only mark areas as
// damaged; paint() then brings a free buffer up to date, drawing each damaged pixel once with
// its final colour, and attaches it to the surface with the damage since the last frame. A
// second buffer is made only when the compositor still holds the first.
class WindowPainter {
public:
    static platform::Result<std::unique_ptr<WindowPainter>>
    create(wl_shm* shm, platform::PixelSize client, platform::Rgb background);

    WindowPainter(WindowPainter const&) = delete;
    WindowPainter& operator=(WindowPainter const&) = delete;

    // Places picture `id` (replacing an earlier one) at `origin`, hidden unless the earlier one
    // was shown, and returns its size; fails `step`. See PictureStore::add.
    platform::Result<platform::PixelSize> add_picture(platform::PictureId id,
                                                      std::span<const std::uint8_t> jpeg,
                                                      platform::PixelPoint origin,
                                                      std::string const& step);

    // Decodes the pictures still waiting and ends the decoding threads: before a picture can
    // be drawn, and before the process shows an error and ends.
    platform::Outcome finish_decoding() { return m_pictures->finish_decoding(); }

    bool has_picture(platform::PictureId id) const { return m_pictures->has(id); }
    void set_picture_visibility(platform::PictureId id, platform::Visibility visibility);
    void move_picture(platform::PictureId id, platform::PixelPoint origin);

    // The client area takes `size` in buffer pixels: the buffers are made again, and all of it
    // is repainted.
    void resize(platform::PixelSize size);
    platform::PixelSize client() const { return m_client; }

    // Whether some part of the window is not up to date in the surface's current buffer.
    bool damaged() const { return !m_frame_damage.empty(); }

    // Paints the damage into a buffer the compositor does not hold and attaches it to
    // `surface` with the damage; the caller commits. Attaches nothing while every buffer is
    // held (a release brings the next paint) or nothing is damaged; returns whether it did.
    platform::Result<bool> paint(wl_surface* surface, std::string const& step);

private:
    struct Buffer {
        std::unique_ptr<ShmBuffer> pixels;
        std::vector<platform::PixelRect> stale; // what differs from the window as it should be
        bool fresh = true;                      // all black, as made
    };

    WindowPainter(wl_shm* shm, platform::PixelSize client, std::uint32_t background,
                  std::unique_ptr<PictureStore> pictures)
        : m_shm(shm), m_client(client), m_background(background), m_pictures(std::move(pictures)) {}

    void mark_dirty(platform::Repaint const& repaint);
    void mark_dirty(platform::PixelRect rect);
    // A buffer the compositor does not hold, made if need be; null while both are held.
    platform::Result<Buffer*> free_buffer(std::string const& step);
    void draw(Buffer& buffer);

    wl_shm* m_shm;
    platform::PixelSize m_client;
    std::uint32_t m_background; // as an XRGB8888 pixel
    std::unique_ptr<PictureStore> m_pictures;
    platform::PicturePlacements m_placements;
    std::array<Buffer, 2> m_buffers;
    std::vector<platform::PixelRect> m_frame_damage; // changed since the last frame attached
};

} // namespace platform::wayland
