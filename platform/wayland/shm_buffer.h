#pragma once

#include "platform/platform.h"
#include "platform/wayland/wayland_objects.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::wayland {

// A buffer of XRGB8888 pixels in memory shared with the compositor, which reads it from the
// commit that attaches it until it releases it. Black (all zero) when made.
class ShmBuffer {
public:
    static platform::Result<std::unique_ptr<ShmBuffer>>
    create(wl_shm* shm, platform::PixelSize size, std::string const& step);

    ShmBuffer(ShmBuffer const&) = delete;
    ShmBuffer& operator=(ShmBuffer const&) = delete;
    ~ShmBuffer();

    wl_buffer* get() const { return m_buffer.get(); }
    platform::PixelSize size() const { return m_size; }
    int pitch() const { return m_size.width * 4; }
    std::uint8_t* row(int y) const {
        return m_pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch());
    }

    // Attached and committed: the compositor may read it until it releases it.
    bool busy() const { return m_busy; }
    void mark_busy() { m_busy = true; }

private:
    ShmBuffer(std::uint8_t* pixels, std::size_t bytes, platform::PixelSize size)
        : m_pixels(pixels), m_bytes(bytes), m_size(size) {}

    std::uint8_t* m_pixels;
    std::size_t m_bytes;
    platform::PixelSize m_size;
    Owned<wl_buffer> m_buffer;
    bool m_busy = false;
};

} // namespace platform::wayland
