#pragma once

#include "platform/linux/x_display.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::linux {

// A System V shared memory segment that this process and the X server both map (MIT-SHM),
// so that images in it reach the server without being copied through the connection. The
// segment is marked for removal as soon as both sides have it, so the kernel frees it when
// the last of them lets go, even if the process dies.
class ShmSegment {
public:
    // Creates and attaches a segment of `size` bytes; null when the server cannot share
    // memory with this process (no extension, a remote display, or a refused attach), which
    // the caller answers by sending images through the connection instead. Call it with no X
    // error pending: it waits for the attach and forgets the error a refusal raises.
    static std::unique_ptr<ShmSegment> attach(XDisplay& display, std::size_t size);

    ShmSegment(ShmSegment const&) = delete;
    ShmSegment& operator=(ShmSegment const&) = delete;
    ~ShmSegment();

    XShmSegmentInfo* info() { return &m_info; }
    std::uint8_t* memory() const { return reinterpret_cast<std::uint8_t*>(m_info.shmaddr); }
    std::size_t size() const { return m_size; }

private:
    ShmSegment(Display* display, XShmSegmentInfo const& info, std::size_t size)
        : m_display(display), m_info(info), m_size(size) {}

    Display* m_display;
    XShmSegmentInfo m_info;
    std::size_t m_size;
};

} // namespace platform::linux
