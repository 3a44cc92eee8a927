#pragma once

// The Windows program's backend, for whatever puts a platform::Platform in front of it.
// <windows.h> and the backend's own types stay behind this factory.

#include "platform/backend.h"

#include <memory>

namespace platform::win32 {

// A backend of this process's module: one top-level window drawn with GDI, pictures decoded
// by the Windows Imaging Component, frame timers as window timers, all run by the thread's
// message loop. `show_command` is the one wWinMain received, for the window's first showing.
std::unique_ptr<platform::Backend> make_backend(int show_command);

} // namespace platform::win32
