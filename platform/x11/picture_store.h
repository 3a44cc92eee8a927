#pragma once

#include "platform/platform.h"
#include "platform/turbojpeg/picture_batch.h"
#include "platform/unique_handle.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_resources.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform::x11 {

// Destroys an X image, leaving its pixels, which the store keeps.
struct XImageTraits {
    using Handle = XImage*;
    static Handle invalid() { return nullptr; }
    static void close(Handle image);
};
using XImageHandle = UniqueHandle<XImageTraits>;

// The window's sixteen pictures, decoded straight into X images in the server's own pixel
// format, ready to be put on the window as they are (see turbojpeg::PictureBatch for when
// they are decoded). Once the window is on the screen, keep_on_server moves the pictures into
// pixmaps of the X server, from which each change of picture is a copy within the server.
class PictureStore {
public:
    // Prepares pictures for the screen's default visual; fails when its pixels have a layout
    // the JPEG decoder cannot write.
    static platform::Result<std::unique_ptr<PictureStore>> create(XDisplay& display);

    PictureStore(PictureStore const&) = delete;
    PictureStore& operator=(PictureStore const&) = delete;
    ~PictureStore();

    // Places picture `id` (replacing an earlier one) and returns its size; fails `step`. See
    // turbojpeg::PictureBatch::add.
    platform::Result<platform::PixelSize>
    add(platform::PictureId id, std::span<const std::uint8_t> jpeg, std::string const& step);

    // Decodes every picture added and not yet decoded, and ends the decoding threads.
    platform::Outcome finish_decoding() { return m_batch->finish_decoding(); }
    // The pictures added so far are decoded: a picture added from now on is decoded at once.
    bool decoded() const { return m_batch->decoded(); }

    bool has(platform::PictureId id) const { return m_batch->has(id); }

    // Copies every picture, all decoded, into a pixmap of its own for `drawable`'s screen,
    // through `gc`, and frees this process's copy of the pixels. Asynchronous: X errors, such
    // as a server without the memory, arrive later.
    void keep_on_server(Drawable drawable, GC gc);

    // Puts the part `source` (in the picture's own pixels) of picture `id`, decoded, on
    // `drawable` at `target`. Asynchronous: X errors arrive later.
    void put(Drawable drawable, GC gc, platform::PictureId id, platform::PixelRect source,
             platform::PixelPoint target) const;

private:
    PictureStore(XDisplay& display, int depth) : m_display(display), m_depth(depth) {}

    // Picture `id`'s image, with its pixels, decoded.
    XImage* image(platform::PictureId id) const;

    XDisplay& m_display;
    int m_depth;
    turbojpeg::PrivatePixelMemory m_memory;           // freed once the pictures are on the server
    std::array<XImageHandle, frame_count> m_images;   // over the pixels, until on the server
    std::array<XPixmap, frame_count> m_pixmaps;       // the pictures kept on the server
    std::unique_ptr<turbojpeg::PictureBatch> m_batch; // ended before the memory it decodes into
};

} // namespace platform::x11
