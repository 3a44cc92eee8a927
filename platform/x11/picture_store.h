#pragma once

#include "platform/platform.h"
#include "platform/unique_handle.h"
#include "platform/x11/decode_workers.h"
#include "platform/x11/jpeg_decoder.h"
#include "platform/x11/pixel_block.h"
#include "platform/x11/x_display.h"
#include "platform/x11/x_resources.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform::x11 {

// Destroys an X image, and the pixels with it when it owns them.
struct XImageTraits {
    using Handle = XImage*;
    bool owns_pixels = true; // false for pixels in the store's block
    static Handle invalid() { return nullptr; }
    void close(Handle image) const;
};
using XImageHandle = UniqueHandle<XImageTraits>;

// The window's sixteen pictures, decoded straight into X images in the server's own pixel
// format, ready to be put on the window as they are. Pictures are only read as they are
// added; the sixteenth added (or finish_decoding) makes one block of memory sized for them
// all and decodes them into it, on every CPU the process may use, then ends the threads. A
// picture added after that is decoded at once, into memory of its own. Once the window is on
// the screen, keep_on_server moves the pictures into pixmaps of the X server, from which
// each change of picture is a copy within the server.
class PictureStore {
public:
    // Prepares pictures for the screen's default visual; fails when its pixels have a layout
    // the JPEG decoder cannot write.
    static platform::Result<std::unique_ptr<PictureStore>> create(XDisplay& display);

    PictureStore(PictureStore const&) = delete;
    PictureStore& operator=(PictureStore const&) = delete;
    ~PictureStore();

    // Places picture `id` (replacing an earlier one) and returns its size from its header;
    // fails `step`. Its decoding fails later, from the call that decodes the pictures, under
    // its own step; of several failures, the one of the picture added first.
    platform::Result<platform::PixelSize>
    add(platform::PictureId id, std::span<const std::uint8_t> jpeg, std::string const& step);

    // Decodes every picture added and not yet decoded, and ends the decoding threads.
    platform::Outcome finish_decoding();
    // The pictures added so far are decoded: a picture added from now on is decoded at once.
    bool decoded() const { return m_decoded; }

    bool has(platform::PictureId id) const;

    // Copies every picture, all decoded, into a pixmap of its own for `drawable`'s screen,
    // through `gc`, and frees this process's copy of the pixels. Asynchronous: X errors, such
    // as a server without the memory, arrive later.
    void keep_on_server(Drawable drawable, GC gc);

    // Puts the part `source` (in the picture's own pixels) of picture `id`, decoded, on
    // `drawable` at `target`. Asynchronous: X errors arrive later.
    void put(Drawable drawable, GC gc, platform::PictureId id, platform::PixelRect source,
             platform::PixelPoint target) const;

private:
    PictureStore(XDisplay& display, JpegDecoder decoder, int pixel_format, int depth);

    // A picture added and waiting for the block.
    struct Waiting {
        XImage* image; // the picture's, in its slot
        std::span<const std::uint8_t> jpeg;
        std::string step;
    };

    XImage* image(platform::PictureId id) const;
    platform::Result<XImageHandle> make_image(platform::PixelSize size, std::string const& step);
    // Decodes picture `image` now, into pixels of its own.
    platform::Outcome decode_alone(XImage& image, std::span<const std::uint8_t> jpeg,
                                   std::string const& step);
    // `error`, unless a picture added before has failed on a decoding thread.
    platform::Error earlier_failure_or(platform::Error error);

    XDisplay& m_display;
    JpegDecoder m_decoder;
    int m_pixel_format;
    int m_depth;
    PixelBlock m_block;                             // the pictures decoded together
    std::array<XImageHandle, frame_count> m_images; // destroyed before the block they use
    std::array<XPixmap, frame_count> m_pixmaps;     // the pictures kept on the server
    std::vector<Waiting> m_waiting;                 // in the order they were added
    int m_added = 0;                                // how many of the pictures are there
    bool m_decoded = false;                         // the block is made; no more waiting
    std::unique_ptr<DecodeWorkers> m_workers;       // ended before the images they write
};

} // namespace platform::x11
