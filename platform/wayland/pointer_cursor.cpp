/*
 * Loads the user's cursor theme when first needed, puts its arrow on a surface of its own and
 * makes that the pointer's image. The theme and the surface are kept between calls; a new scale
 * reloads the theme.
 */
#include "platform/wayland/pointer_cursor.h"

#include <cstdlib>
#include <string_view>
#include <wayland-client.h>
#include <wayland-cursor.h>

namespace platform::wayland {

using platform::Error;
using platform::Outcome;

namespace {

constexpr int default_cursor_size = 24;
constexpr int largest_cursor_size = 256;

// atoi gives 0 for text that is no number, which falls back like any size out of range: "48" gives
// 48, while "300" and "abc" give 24.
int cursor_size() {
    char const* const size = std::getenv("XCURSOR_SIZE");
    if (size == nullptr)
        return default_cursor_size;
    int const value = std::atoi(size);
    return value > 0 && value <= largest_cursor_size ? value : default_cursor_size;
}

} // namespace

void PointerCursor::ThemeTraits::close(Handle theme) {
    wl_cursor_theme_destroy(theme);
}

PointerCursor::~PointerCursor() = default;

Outcome PointerCursor::show(wl_pointer* pointer, std::uint32_t serial, int scale,
                            std::string const& step) {
    if (!m_theme || m_theme_scale != scale) {
        char const* const name = std::getenv("XCURSOR_THEME");
        // An unset or empty name becomes null, which asks for the default theme. The size is in
        // buffer pixels: 24 at scale 2 loads 48.
        m_theme.reset(wl_cursor_theme_load(name != nullptr && *name != '\0' ? name : nullptr,
                                           cursor_size() * scale, m_shm));
        if (!m_theme)
            return Error{step, "libwayland-cursor loaded no cursor theme"};
        // Noted only after a successful load; after a failure m_theme is empty, so the next call
        // tries again.
        m_theme_scale = scale;
    }
    wl_cursor* arrow = nullptr;
    // Today's themes name it "default"; older ones, and libwayland-cursor's own, "left_ptr".
    for (char const* cursor_name : {"default", "left_ptr"}) {
        if ((arrow = wl_cursor_theme_get_cursor(m_theme.get(), cursor_name)) != nullptr)
            break;
    }
    if (arrow == nullptr || arrow->image_count == 0)
        return Error{step, "the cursor theme has no arrow"};
    // Only the first image is shown, so an animated arrow stands still.
    wl_cursor_image* const image = arrow->images[0];
    // The buffer belongs to the theme and must not be destroyed here.
    wl_buffer* const buffer = wl_cursor_image_get_buffer(image);
    if (buffer == nullptr)
        return Error{step, "libwayland-cursor made no buffer for the arrow"};
    if (!m_surface)
        m_surface.reset(wl_compositor_create_surface(m_compositor));
    wl_surface_set_buffer_scale(m_surface.get(), scale);
    wl_surface_attach(m_surface.get(), buffer, 0, 0);
    wl_surface_damage_buffer(m_surface.get(), 0, 0, static_cast<std::int32_t>(image->width),
                             static_cast<std::int32_t>(image->height));
    wl_surface_commit(m_surface.get());
    // The hotspot is in buffer pixels but the request takes surface units: 14 at scale 2 becomes
    // 7.
    wl_pointer_set_cursor(pointer, serial, m_surface.get(),
                          static_cast<std::int32_t>(image->hotspot_x) / scale,
                          static_cast<std::int32_t>(image->hotspot_y) / scale);
    return Outcome::ok();
}

} // namespace platform::wayland
