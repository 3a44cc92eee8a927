#pragma once

#include <filesystem>

namespace kit {

// A cursor theme whose arrow is fully transparent, so that no capture of a window holds the
// pointer over it: headless compositors draw the cursor into the picture they show. Clients
// and compositors take it from XCURSOR_PATH (the folder) and XCURSOR_THEME (the name).
inline constexpr char const* hidden_cursor_theme = "slideshow-tests-hidden";

// Writes the theme into `icons`, a folder of cursor themes.
void write_hidden_cursor_theme(std::filesystem::path const& icons);

} // namespace kit
