/*
 * Makes a window buffer in memory shared with the compositor: an anonymous file is sized, sealed,
 * mapped and wrapped in a wl_buffer. Its busy flag is cleared when the compositor releases it, and
 * the destructor undoes both the wl_buffer and the mapping.
 */
#include "platform/wayland/shm_buffer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace platform::wayland {

using platform::Error;
using platform::PixelSize;
using platform::Result;

namespace {

// Must directly follow the failed call, as it reads errno.
Error system_error(std::string const& step, char const* call) {
    return Error{step, std::string(call) + ": " + std::strerror(errno)};
}

} // namespace

Result<std::unique_ptr<ShmBuffer>> ShmBuffer::create(wl_shm* shm, PixelSize size,
                                                     std::string const& step) {
    std::size_t const bytes =
        static_cast<std::size_t>(size.width) * 4 * static_cast<std::size_t>(size.height);
    // The pool's size travels as a signed 32-bit number, hence the limit. 664 by 228 pixels take
    // 664 * 4 * 228 = 605568 bytes.
    if (size.width <= 0 || size.height <= 0 || bytes > 0x7fffffff)
        return Error{step, "a buffer of " + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + " pixels is out of range"};
    UniqueFd memory(::memfd_create("slideshow-window", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memory)
        return system_error(step, "memfd_create");
    // A new memfd is empty; touching mapped pages past its end would raise SIGBUS.
    if (::ftruncate(memory.get(), static_cast<off_t>(bytes)) != 0)
        return system_error(step, "ftruncate");
    // The compositor maps it too: sealed against shrinking, so that it can never read past
    // the end of what it mapped.
    if (::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        return system_error(step, "sealing the window's buffer");
    void* const pixels =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
    if (pixels == MAP_FAILED)
        return system_error(step, "mmap");
    // Owns the mapping from here on. The descriptor closes on return, which neither the mapping
    // nor the pool minds: libwayland duplicates it for sending.
    std::unique_ptr<ShmBuffer> buffer(
        new ShmBuffer(static_cast<std::uint8_t*>(pixels), bytes, size));
    Owned<wl_shm_pool> pool(
        wl_shm_create_pool(shm, memory.get(), static_cast<std::int32_t>(bytes)));
    buffer->m_buffer.reset(wl_shm_pool_create_buffer(pool.get(), 0, size.width, size.height,
                                                     buffer->pitch(), WL_SHM_FORMAT_XRGB8888));
    // The buffer keeps the pool's memory; the pool itself is needed no more.
    static wl_buffer_listener const listener{
        .release = [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->m_busy = false; },
    };
    // The listener gets the object's address, which stays the same when the unique_ptr is moved.
    wl_buffer_add_listener(buffer->m_buffer.get(), &listener, buffer.get());
    return buffer;
}

ShmBuffer::~ShmBuffer() {
    // Goes first, so that no release event can reach an object already gone.
    m_buffer.reset();
    ::munmap(m_pixels, m_bytes);
}

} // namespace platform::wayland
