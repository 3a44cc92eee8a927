#pragma once

#include "platform/unique_handle.h"
#include "platform/x11/xlib.h"

namespace platform::x11 {

// Frees an X resource (a window, a graphics context, a pixmap) with `free_resource` on the
// display it lives on, which outlives it.
template <typename Resource, auto free_resource>
struct XResourceTraits {
    using Handle = Resource;
    Display* display = nullptr;
    static Handle invalid() { return Handle{}; } // None, or a null GC
    void close(Handle handle) const { free_resource(display, handle); }
};

using XWindow = UniqueHandle<XResourceTraits<Window, XDestroyWindow>>;
using XGc = UniqueHandle<XResourceTraits<GC, XFreeGC>>;
using XPixmap = UniqueHandle<XResourceTraits<Pixmap, XFreePixmap>>;

} // namespace platform::x11
