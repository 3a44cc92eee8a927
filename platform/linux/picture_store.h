#pragma once

#include "platform/linux/decode_workers.h"
#include "platform/linux/jpeg_decoder.h"
#include "platform/linux/shm_segment.h"
#include "platform/linux/x_display.h"
#include "platform/platform.h"

#include <array>
#include <cstddef>
#include <memory>

namespace platform::linux {

inline constexpr int picture_count = 16;

// Destroys an X image, and the pixels with it unless they lie in shared memory.
struct XImageDeleter {
    bool shared = false; // pixels in a shared segment, which the image does not own
    void operator()(XImage* image) const;
};
using ImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// The window's sixteen pictures, decoded straight into X images in the server's own pixel
// format, ready to be put on the window as they are. The images live in one shared memory
// segment when the server can map it, else in this process's memory, sent over the
// connection at each repaint. With more than one CPU, threads decode the pictures while
// they are being added; the sixteenth added (or finish_decoding) waits for them all and ends
// the threads.
class PictureStore {
public:
    // Prepares pictures for the screen's default visual; fails when its pixels have a layout
    // the JPEG decoder cannot write. `client` bounds the shared memory reserved per picture.
    static platform::Result<std::unique_ptr<PictureStore>> create(XDisplay& display,
                                                                  platform::PixelSize client);

    PictureStore(PictureStore const&) = delete;
    PictureStore& operator=(PictureStore const&) = delete;
    ~PictureStore();

    // Places picture `id` (replacing an earlier one), returns its size from its header and
    // decodes it, now or on a decoding thread; fails `step`. A picture's failure on a thread
    // comes back from the call that ends the threads, under that picture's own step; of
    // several failures, the one of the picture added first.
    platform::Result<platform::PixelSize>
    add(platform::PictureId id, std::span<const std::uint8_t> jpeg, std::string const& step);

    // Waits until every picture added is decoded and ends the decoding threads.
    platform::Status finish_decoding();

    bool has(platform::PictureId id) const { return image(id) != nullptr; }

    // Puts the part `source` (in the picture's own pixels) of picture `id` on `drawable` at
    // `target`. Asynchronous: X errors arrive later.
    void put(Drawable drawable, GC gc, platform::PictureId id, platform::PixelRect source,
             platform::PixelPoint target) const;

private:
    PictureStore(XDisplay& display, JpegDecoder decoder, int pixel_format, int depth);

    XImage* image(platform::PictureId id) const;
    platform::Result<ImagePtr> make_image(platform::PixelSize size, std::string const& step);
    // `error`, unless a picture added before has failed on a decoding thread.
    platform::Error earlier_failure_or(platform::Error error);

    XDisplay& m_display;
    JpegDecoder m_decoder;
    int m_pixel_format;
    int m_depth;
    std::unique_ptr<ShmSegment> m_segment;
    std::size_t m_segment_used = 0;
    std::array<ImagePtr, picture_count> m_images; // destroyed before the segment they use
    int m_added = 0;                              // how many of the pictures are there
    std::unique_ptr<DecodeWorkers> m_workers;     // ended before the images they write
};

} // namespace platform::linux
