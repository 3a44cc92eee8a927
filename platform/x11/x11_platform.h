#pragma once

// The Linux program's backend, for whatever puts a platform::Platform in front of it. Xlib and
// the backend's own types stay behind this factory.

#include "platform/backend.h"

#include <memory>

namespace platform::x11 {

// A backend on the X server of $DISPLAY: a window drawn with Xlib, pictures decoded by
// TurboJPEG, and a lock file for the single instance.
std::unique_ptr<platform::Backend> make_backend();

} // namespace platform::x11
