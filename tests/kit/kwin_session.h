#pragma once

#include "kit/compositor_session.h"
#include "platform/platform.h"

#include <memory>
#include <optional>
#include <string>

namespace kit {

// A headless KWin (`kwin_wayland --virtual`) on a D-Bus session bus of its own, in a private
// runtime folder and home, as the user `nobody` when the tests run as root. Its windows come
// from a KWin script that reports each change over that bus; captures from its ScreenShot2
// interface; input from its fake-input protocol, a pointer and a keyboard.
platform::Result<std::unique_ptr<CompositorSession>> start_kwin(CompositorSetup setup = {});

// Why KWin cannot run here (kwin_wayland or dbus-daemon not installed), or nothing.
std::optional<std::string> kwin_missing();

} // namespace kit
