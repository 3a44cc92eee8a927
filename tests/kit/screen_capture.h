#pragma once

#include "kit/rgb_image.h"
#include "kit/x_connection.h"
#include "platform/platform.h"

namespace kit {

// What the X server holds in a rectangle of the root window: the pixels a user would see.
platform::Result<RgbImage> capture_screen(XConnection const& x, platform::PixelRect area);

// The contents of a rectangle of one window, in its own coordinates. For servers whose root
// window holds nothing, such as a rootless XWayland, where each window is drawn by the
// compositor.
platform::Result<RgbImage> capture_window(XConnection const& x, ::Window window,
                                          platform::PixelRect area);

} // namespace kit
