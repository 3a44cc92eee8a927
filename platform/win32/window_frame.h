#pragma once

#include "platform/platform.h"

#include <windows.h>

namespace platform::win32 {

// The frame around the window's client area: a caption with the system menu and a minimise
// box, no sizing border.
inline constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
inline constexpr DWORD window_ex_style = 0;

// The window rectangle whose client area is `client`, with the frame at the system DPI.
Result<RECT> frame_for_client(PixelRect client);

// Puts `window`'s client area at `client` on the screen. The frame computed before creation
// can miss when the window lands on a monitor of another DPI, or the window manager sizes
// frames its own way: this measures the client area and moves the window by the difference.
Outcome place_client_area(HWND window, PixelRect client);

} // namespace platform::win32
