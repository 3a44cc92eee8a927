#pragma once

#include "kit/x_connection.h"
#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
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

// The top-level windows (children of the root) whose WM_CLASS names this program.
std::vector<::Window> slideshow_windows(XConnection const& x);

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
