#pragma once

#include "platform/result.h"
#include "platform/wayland/wayland_objects.h"

#include <cstdint>
#include <memory>
#include <string>

struct wl_cursor_theme;

namespace platform::wayland {

// The arrow the user's cursor theme draws, shown while the pointer is over the window: the
// theme XCURSOR_THEME names (else the default one) at the size XCURSOR_SIZE gives (else 24),
// as libwayland-cursor finds it, loaded the first time the pointer enters.
class PointerCursor {
public:
    PointerCursor(wl_compositor* compositor, wl_shm* shm) : m_compositor(compositor), m_shm(shm) {}
    PointerCursor(PointerCursor const&) = delete;
    PointerCursor& operator=(PointerCursor const&) = delete;
    ~PointerCursor();

    // Shows the arrow for `pointer`, which entered the window with `serial`, on outputs of
    // `scale`. Fails `step` when no theme, not even libwayland-cursor's own, can be loaded.
    platform::Outcome show(wl_pointer* pointer, std::uint32_t serial, int scale,
                           std::string const& step);

private:
    struct ThemeTraits {
        using Handle = wl_cursor_theme*;
        static Handle invalid() { return nullptr; }
        static void close(Handle theme);
    };

    wl_compositor* m_compositor;
    wl_shm* m_shm;
    UniqueHandle<ThemeTraits> m_theme;
    int m_theme_scale = 0;
    Owned<wl_surface> m_surface;
};

} // namespace platform::wayland
