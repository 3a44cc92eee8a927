#pragma once

#include "platform/result.h"

namespace platform::win32 {

// The screen's resolution: the system DPI, GetDpiForSystem where Windows has it (10, version
// 1607 on), else the screen device context's LOGPIXELSY.
Result<int> screen_dpi();

} // namespace platform::win32
