/*
 * One overload of destroy for each Wayland type, so that ObjectTraits::close picks the right call
 * from the handle's type alone. Each expects a live object, and the owners must keep the order the
 * protocols ask for between dependent objects.
 */
#include "platform/wayland/wayland_objects.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

namespace platform::wayland {

// wl_output and wl_seat have a release request from versions 3 and 5 on; before, the
// compositor keeps them until the connection ends.
void destroy(wl_output* object) {
    // The version is the one bound, not the one offered. Sending release on an output bound at 2
    // would be a protocol error, so there only the client's proxy goes.
    if (wl_output_get_version(object) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(object);
    else
        wl_output_destroy(object);
}

void destroy(wl_seat* object) {
    if (wl_seat_get_version(object) >= WL_SEAT_RELEASE_SINCE_VERSION)
        wl_seat_release(object);
    else
        wl_seat_destroy(object);
}

void destroy(wl_pointer* object) {
    // A pointer has the version of the seat it came from; release exists from 3 on.
    if (wl_pointer_get_version(object) >= WL_POINTER_RELEASE_SINCE_VERSION)
        wl_pointer_release(object);
    else
        wl_pointer_destroy(object);
}

void destroy(wl_buffer* object) {
    wl_buffer_destroy(object);
}
void destroy(wl_callback* object) {
    wl_callback_destroy(object);
}
void destroy(wl_compositor* object) {
    wl_compositor_destroy(object);
}
void destroy(wl_registry* object) {
    wl_registry_destroy(object);
}
void destroy(wl_shm* object) {
    wl_shm_destroy(object);
}
// Buffers made from the pool stay valid after it is destroyed.
void destroy(wl_shm_pool* object) {
    wl_shm_pool_destroy(object);
}
void destroy(wl_surface* object) {
    wl_surface_destroy(object);
}
void destroy(wp_fractional_scale_manager_v1* object) {
    wp_fractional_scale_manager_v1_destroy(object);
}
void destroy(wp_fractional_scale_v1* object) {
    wp_fractional_scale_v1_destroy(object);
}
void destroy(wp_viewport* object) {
    wp_viewport_destroy(object);
}
void destroy(wp_viewporter* object) {
    wp_viewporter_destroy(object);
}
void destroy(xdg_surface* object) {
    xdg_surface_destroy(object);
}
// Must go before its xdg_surface, and that before the wl_surface.
void destroy(xdg_toplevel* object) {
    xdg_toplevel_destroy(object);
}
void destroy(xdg_wm_base* object) {
    xdg_wm_base_destroy(object);
}
void destroy(zxdg_decoration_manager_v1* object) {
    zxdg_decoration_manager_v1_destroy(object);
}
// Must go before the xdg_toplevel it decorates.
void destroy(zxdg_toplevel_decoration_v1* object) {
    zxdg_toplevel_decoration_v1_destroy(object);
}

} // namespace platform::wayland
