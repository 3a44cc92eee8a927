#pragma once

#include "kit/x_connection.h"
#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kit {

struct WindowClass {
    std::string instance;
    std::string class_name;
};

// Where a window's inside is on the screen, and whether it is mapped with all its ancestors.
struct WindowPlace {
    platform::PixelRect client;
    int border_width = 0;
    bool viewable = false;
};

// The top-level windows: the children of the root, bottom to top.
std::vector<::Window> top_level_windows(XConnection const& x);
// The top-level windows whose WM_CLASS names this program: children of the root, or client
// windows inside a window manager's frames.
std::vector<::Window> slideshow_windows(XConnection const& x);
// The program's top-level windows whose _NET_WM_PID is `pid`.
std::vector<::Window> windows_of(XConnection const& x, pid_t pid);

// What a window manager sends when the user closes a window from its title bar.
void send_delete_window(XConnection const& x, ::Window window);
// Sends that to every top-level window on screen; returns how many were asked.
int close_viewable_windows(XConnection const& x);

// The bytes of the pixmaps the X server holds for the client that made `window` (X-Resource);
// nothing where the server has no such extension.
std::optional<unsigned long> client_pixmap_bytes(XConnection const& x, ::Window window);

std::optional<WindowPlace> window_place(XConnection const& x, ::Window window);
std::optional<WindowClass> window_class(XConnection const& x, ::Window window);
// WM_NAME, as Latin-1 or compound text decoded by Xlib.
std::optional<std::string> wm_name(XConnection const& x, ::Window window);
// A property of type UTF8_STRING, such as _NET_WM_NAME.
std::optional<std::string> utf8_property(XConnection const& x, ::Window window,
                                         char const* property);
// A property of type CARDINAL and format 32, such as _NET_WM_PID or _NET_WM_ICON.
std::vector<std::uint32_t> cardinal_property(XConnection const& x, ::Window window,
                                             char const* property);
// The names of the atoms in WM_PROTOCOLS.
std::vector<std::string> wm_protocols(XConnection const& x, ::Window window);
std::optional<XSizeHints> normal_hints(XConnection const& x, ::Window window);

// The sizes of the images in a _NET_WM_ICON value (width, height, then width * height ARGB
// pixels, repeated), or nothing if the value does not split into whole images.
std::optional<std::vector<platform::PixelSize>> icon_sizes(std::vector<std::uint32_t> const& icon);

} // namespace kit
