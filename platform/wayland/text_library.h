#pragma once

#include <cairo.h>
#include <memory>
#include <pango/pangocairo.h>

namespace platform::wayland {

// The few functions of Cairo, Pango and GObject the error message draws with, loaded when the
// message is shown, so that a slideshow that reports nothing never loads them.
struct TextLibrary {
    // Loads the libraries; none when one of them or a function is missing.
    static std::unique_ptr<TextLibrary> load();

    TextLibrary() = default;
    TextLibrary(TextLibrary const&) = delete;
    TextLibrary& operator=(TextLibrary const&) = delete;
    ~TextLibrary();

    decltype(&cairo_image_surface_create_for_data) image_surface_create_for_data = nullptr;
    decltype(&cairo_surface_destroy) surface_destroy = nullptr;
    decltype(&cairo_surface_flush) surface_flush = nullptr;
    decltype(&cairo_create) create = nullptr;
    decltype(&cairo_destroy) destroy = nullptr;
    decltype(&cairo_scale) scale = nullptr;
    decltype(&cairo_set_source_rgb) set_source_rgb = nullptr;
    decltype(&cairo_paint) paint = nullptr;
    decltype(&cairo_rectangle) rectangle = nullptr;
    decltype(&cairo_fill) fill = nullptr;
    decltype(&cairo_stroke) stroke = nullptr;
    decltype(&cairo_set_line_width) set_line_width = nullptr;
    decltype(&cairo_move_to) move_to = nullptr;
    decltype(&pango_cairo_create_layout) create_layout = nullptr;
    decltype(&pango_cairo_show_layout) show_layout = nullptr;
    decltype(&pango_layout_set_text) layout_set_text = nullptr;
    decltype(&pango_layout_set_width) layout_set_width = nullptr;
    decltype(&pango_layout_set_wrap) layout_set_wrap = nullptr;
    decltype(&pango_layout_set_font_description) layout_set_font_description = nullptr;
    decltype(&pango_layout_get_pixel_size) layout_get_pixel_size = nullptr;
    decltype(&pango_font_description_from_string) font_description_from_string = nullptr;
    decltype(&pango_font_description_free) font_description_free = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;

private:
    void* m_handle = nullptr; // libpangocairo, which brings Pango, Cairo and GObject
};

} // namespace platform::wayland
