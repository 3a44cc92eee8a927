#pragma once

#include "platform/platform.h"
#include "platform/x11/ico_reader.h"
#include "platform/x11/x_display.h"

#include <string_view>
#include <vector>

namespace platform::x11 {

// What the window manager and other clients learn about a top-level window.
struct WindowDescription {
    std::string_view title;
    std::string_view instance_name; // WM_CLASS: this window's resource name
    std::string_view class_name;    // WM_CLASS: the program's class
    platform::PixelRect placement;  // where it goes, and its one size
    std::vector<IconImage const*> icons;
};

// Sets a window's title (WM_NAME, WM_ICON_NAME and _NET_WM_NAME), WM_CLASS, size hints
// (fixed size at a place the user chose, the client area placed as given),
// WM_CLIENT_MACHINE, _NET_WM_PID, _NET_WM_ICON, and asks for WM_DELETE_WINDOW instead of
// being killed. Requests are only queued: the caller syncs.
void describe_window(XDisplay& display, Window window, WindowDescription const& description);

} // namespace platform::x11
