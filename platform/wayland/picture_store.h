#pragma once

#include "platform/platform.h"
#include "platform/turbojpeg/picture_batch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform::wayland {

// A decoded picture: rows of `pitch` bytes, four bytes a pixel in the compositor's XRGB8888
// (blue, green, red, then a spare byte, in memory).
struct PicturePixels {
    platform::PixelSize size;
    int pitch = 0;
    std::uint8_t const* pixels = nullptr;
};

// The window's sixteen pictures, decoded in the pixel format of the window's buffers, ready
// to be copied into them row by row (see turbojpeg::PictureBatch for when they are decoded).
class PictureStore {
public:
    static platform::Result<std::unique_ptr<PictureStore>> create();

    PictureStore(PictureStore const&) = delete;
    PictureStore& operator=(PictureStore const&) = delete;
    ~PictureStore();

    // Places picture `id` (replacing an earlier one) and returns its size; fails `step`. See
    // turbojpeg::PictureBatch::add.
    platform::Result<platform::PixelSize>
    add(platform::PictureId id, std::span<const std::uint8_t> jpeg, std::string const& step) {
        return m_batch->add(id, jpeg, step);
    }

    // Decodes every picture added and not yet decoded, and ends the decoding threads.
    platform::Outcome finish_decoding() { return m_batch->finish_decoding(); }

    bool has(platform::PictureId id) const { return m_batch->has(id); }

    // Picture `id`, which must be there and decoded.
    PicturePixels pixels(platform::PictureId id) const;

private:
    PictureStore() = default;

    turbojpeg::PrivatePixelMemory m_memory;
    std::unique_ptr<turbojpeg::PictureBatch> m_batch; // ended before the memory it decodes into
};

} // namespace platform::wayland
