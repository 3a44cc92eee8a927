#pragma once

#include "kit/compositor_session.h"

#include <memory>
#include <optional>
#include <string>

namespace kit {

// A headless Mutter (GNOME's compositor, without GNOME Shell) on one virtual monitor of
// setup.units x setup.scale pixels, with a D-Bus session, PipeWire and WirePlumber of its own,
// all run as the session's user. Its screen comes from one screen cast of the monitor, whose
// PipeWire stream is consumed as long as the session lives; its input is one remote desktop
// session (pointer and keyboard); its windows are read from Mutter's own debug output. The
// scale comes from a monitors.xml in the session's home; one that is not whole also needs
// Mutter's experimental layout in units (scale-monitor-framebuffer), turned on in the session's
// settings. Mutter offers no fractional scale to clients: at such a scale they get the next
// whole one, and Mutter scales their buffers down.
platform::Result<std::unique_ptr<CompositorSession>> start_mutter(CompositorSetup setup = {});

// Why a Mutter session cannot run here: a program it needs is not installed.
std::optional<std::string> mutter_missing();

} // namespace kit
