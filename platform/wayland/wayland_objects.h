#pragma once

#include "platform/posix/unique_fd.h"
#include "platform/unique_handle.h"

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_shm_pool;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace platform::wayland {

using platform::UniqueHandle;
using platform::posix::UniqueFd;

// Destroys each kind of Wayland object the program owns: with its destructor request where
// the protocol has one, so that the compositor lets go of it too.
void destroy(wl_buffer* object);
void destroy(wl_callback* object);
void destroy(wl_compositor* object);
void destroy(wl_output* object);
void destroy(wl_pointer* object);
void destroy(wl_registry* object);
void destroy(wl_seat* object);
void destroy(wl_shm* object);
void destroy(wl_shm_pool* object);
void destroy(wl_surface* object);
void destroy(wp_fractional_scale_manager_v1* object);
void destroy(wp_fractional_scale_v1* object);
void destroy(wp_viewport* object);
void destroy(wp_viewporter* object);
void destroy(xdg_surface* object);
void destroy(xdg_toplevel* object);
void destroy(xdg_wm_base* object);
void destroy(zxdg_decoration_manager_v1* object);
void destroy(zxdg_toplevel_decoration_v1* object);

template <typename Object>
struct ObjectTraits {
    using Handle = Object*;
    static Handle invalid() { return nullptr; }
    static void close(Handle object) { destroy(object); }
};

// Owns one Wayland object of this client: Owned<wl_surface>.
template <typename Object>
using Owned = UniqueHandle<ObjectTraits<Object>>;

} // namespace platform::wayland
