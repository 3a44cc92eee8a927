#pragma once

#include "kit/rgb_image.h"
#include "kit/x_connection.h"
#include "platform/platform.h"

namespace kit {

// What the X server holds in a rectangle of the root window: the pixels a user would see.
platform::Result<RgbImage> capture_screen(XConnection const& x, platform::PixelRect area);

} // namespace kit
