#include "platform/wayland/text_library.h"

#include "platform/wayland/loaded_symbol.h"

#include <dlfcn.h>

namespace platform::wayland {

std::unique_ptr<TextLibrary> TextLibrary::load() {
    // Pango's Cairo binding depends on Pango, Cairo and GObject: loading it loads them all,
    // and dlsym finds their functions through it.
    void* const handle = ::dlopen("libpangocairo-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    auto library = std::make_unique<TextLibrary>();
    library->m_handle = handle;
    TextLibrary& l = *library;
    bool const complete =
        resolve(handle, "cairo_image_surface_create_for_data", l.image_surface_create_for_data) &&
        resolve(handle, "cairo_surface_destroy", l.surface_destroy) &&
        resolve(handle, "cairo_surface_flush", l.surface_flush) &&
        resolve(handle, "cairo_create", l.create) && resolve(handle, "cairo_destroy", l.destroy) &&
        resolve(handle, "cairo_scale", l.scale) &&
        resolve(handle, "cairo_set_source_rgb", l.set_source_rgb) &&
        resolve(handle, "cairo_paint", l.paint) &&
        resolve(handle, "cairo_rectangle", l.rectangle) && resolve(handle, "cairo_fill", l.fill) &&
        resolve(handle, "cairo_stroke", l.stroke) &&
        resolve(handle, "cairo_set_line_width", l.set_line_width) &&
        resolve(handle, "cairo_move_to", l.move_to) &&
        resolve(handle, "pango_cairo_create_layout", l.create_layout) &&
        resolve(handle, "pango_cairo_show_layout", l.show_layout) &&
        resolve(handle, "pango_layout_set_text", l.layout_set_text) &&
        resolve(handle, "pango_layout_set_width", l.layout_set_width) &&
        resolve(handle, "pango_layout_set_wrap", l.layout_set_wrap) &&
        resolve(handle, "pango_layout_set_font_description", l.layout_set_font_description) &&
        resolve(handle, "pango_layout_get_pixel_size", l.layout_get_pixel_size) &&
        resolve(handle, "pango_font_description_from_string", l.font_description_from_string) &&
        resolve(handle, "pango_font_description_free", l.font_description_free) &&
        resolve(handle, "g_object_unref", l.object_unref);
    if (!complete)
        return nullptr;
    return library;
}

// Pango and GLib keep threads and caches that do not expect their library to go: it stays
// loaded until the process ends, which follows the report.
TextLibrary::~TextLibrary() = default;

} // namespace platform::wayland
