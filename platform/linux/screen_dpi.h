#pragma once

#include <optional>
#include <string_view>

// Xlib's display type, declared as Xlib does, so that this header brings no Xlib macros.
typedef struct _XDisplay Display;

namespace platform::linux {

inline constexpr int default_dpi = 96;

// The dots per inch a resource value such as "96" or "120.5" sets, rounded; none when it is
// not a number in a plausible range.
std::optional<int> parse_dpi(std::string_view value);

// The dots per inch of a screen `pixels` wide and `millimetres` wide, rounded; none when the
// server reports no physical size.
std::optional<int> dpi_from_size(int pixels, int millimetres);

// The screen's resolution as the user set it: the Xft.dpi resource when present, else the
// screen's reported physical size, else 96.
int screen_dpi(Display* display, int screen);

} // namespace platform::linux
