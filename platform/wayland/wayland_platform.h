#pragma once

// The Linux program's backend on a Wayland desktop, for whatever puts a platform::Platform in
// front of it. libwayland and the backend's own types stay behind this factory.

#include "platform/backend.h"

#include <memory>

namespace platform::wayland {

// A backend on the Wayland compositor that the environment names (WAYLAND_DISPLAY, or a
// socket in WAYLAND_SOCKET): a window of the compositor's drawn into shared memory at the
// outputs' scale, pictures decoded by TurboJPEG, and the X11 program's lock file. None when
// the environment names no compositor or none answers there.
std::unique_ptr<platform::Backend> make_backend();

} // namespace platform::wayland
