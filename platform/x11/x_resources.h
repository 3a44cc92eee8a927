#pragma once

#include "platform/x11/xlib.h"

#include <utility>

namespace platform::x11 {

// Owns one X resource (a window, a graphics context, a pixmap) on a display that outlives it,
// and frees it with `free_resource`.
template <typename Handle, auto free_resource>
class XResource {
public:
    XResource() = default;
    XResource(Display* display, Handle handle) : m_display(display), m_handle(handle) {}
    XResource(XResource&& other) noexcept
        : m_display(other.m_display), m_handle(std::exchange(other.m_handle, Handle{})) {}
    XResource& operator=(XResource&& other) noexcept {
        if (this != &other) {
            reset();
            m_display = other.m_display;
            m_handle = std::exchange(other.m_handle, Handle{});
        }
        return *this;
    }
    XResource(XResource const&) = delete;
    XResource& operator=(XResource const&) = delete;
    ~XResource() { reset(); }

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != Handle{}; }
    void reset() {
        if (m_handle != Handle{})
            free_resource(m_display, m_handle);
        m_handle = Handle{};
    }
    // Forgets a resource that is gone already, without freeing it.
    void release() { m_handle = Handle{}; }

private:
    Display* m_display = nullptr;
    Handle m_handle{}; // None, or a null GC
};

using XWindow = XResource<Window, XDestroyWindow>;
using XGc = XResource<GC, XFreeGC>;
using XPixmap = XResource<Pixmap, XFreePixmap>;

} // namespace platform::x11
