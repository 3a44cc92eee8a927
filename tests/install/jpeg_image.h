#pragma once

#include "platform/result.h"
#include "rgb_image.h"

#include <filesystem>

namespace install_test {

// Decodes a JPEG file with libjpeg-turbo's TurboJPEG API.
platform::Result<RgbImage> decode_jpeg_file(std::filesystem::path const& path);

} // namespace install_test
