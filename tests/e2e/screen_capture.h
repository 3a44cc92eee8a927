#pragma once

#include "platform/platform.h"
#include "rgb_image.h"
#include "x_connection.h"

namespace e2e {

// What the X server holds in a rectangle of the root window: the pixels a user would see.
platform::Result<RgbImage> capture_screen(XConnection const& x, platform::PixelRect area);

} // namespace e2e
