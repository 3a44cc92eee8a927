#pragma once

// The tests and benchmarks take the window's and pictures' places from the same computation as
// the scripts' slideshow_geometry (tools/geometry).
#include "geometry/screen_geometry.h"

namespace kit {

using geometry::ScreenGeometry;

} // namespace kit
