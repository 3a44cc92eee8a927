#pragma once

#include "platform/platform.h"
#include "platform/x11/decode_workers.h"
#include "platform/x11/jpeg_decoder.h"
#include "platform/x11/pixel_block.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::wayland {

// A decoded picture: rows of `pitch` bytes, four bytes a pixel in the compositor's XRGB8888
// (blue, green, red, then a spare byte, in memory).
struct PicturePixels {
    platform::PixelSize size;
    int pitch = 0;
    std::uint8_t const* pixels = nullptr;
};

// The window's sixteen pictures, decoded in the pixel format of the window's buffers, ready
// to be copied into them row by row. Pictures are only read as they are added; the sixteenth
// added (or finish_decoding) makes one block of memory sized for them all and decodes them
// into it, on every CPU the process may use, then ends the threads. A picture added after
// that is decoded at once, into memory of its own.
class PictureStore {
public:
    static platform::Result<std::unique_ptr<PictureStore>> create();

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

    bool has(platform::PictureId id) const;

    // Picture `id`, which must be there and decoded.
    PicturePixels pixels(platform::PictureId id) const;

private:
    struct Picture {
        platform::PixelSize size;
        int pitch = 0;
        std::uint8_t* pixels = nullptr; // in the block, or in `own`
        std::unique_ptr<std::uint8_t[]> own;
    };
    // A picture added and waiting for the block.
    struct Waiting {
        Picture* picture;
        std::span<const std::uint8_t> jpeg;
        std::string step;
    };

    PictureStore(x11::JpegDecoder decoder, int pixel_format)
        : m_decoder(std::move(decoder)), m_pixel_format(pixel_format) {}

    platform::x11::DecodeJob job(Picture& picture, std::span<const std::uint8_t> jpeg,
                                 std::string const& step) const;
    // `error`, unless a picture added before has failed on a decoding thread.
    platform::Error earlier_failure_or(platform::Error error);

    x11::JpegDecoder m_decoder;
    int m_pixel_format;
    x11::PixelBlock m_block;                                      // the pictures decoded together
    std::array<std::unique_ptr<Picture>, frame_count> m_pictures; // stable for the threads
    std::vector<Waiting> m_waiting;                               // in the order they were added
    int m_added = 0;
    bool m_decoded = false;                        // the block is made; no more waiting
    std::unique_ptr<x11::DecodeWorkers> m_workers; // ended before the pixels they write
};

} // namespace platform::wayland
