#pragma once

#include <optional>
#include <string_view>

// Xlib's display type, declared as Xlib does, so that this header brings no Xlib macros.
typedef struct _XDisplay Display;

namespace platform::x11 {

inline constexpr int default_dpi = 96;

// The dots per inch a resource value such as "96" or "120.5" sets, rounded; none when it is
// not a number in a plausible range.
std::optional<int> parse_dpi(std::string_view value);

// The screen's resolution as the user set it: the Xft.dpi resource (the desktop's DPI
// setting) when present, else 96. Never the screen's reported size in millimetres, which
// some servers measure from the monitor and others make up: the DPI is a setting.
int screen_dpi(Display* display);

} // namespace platform::x11
