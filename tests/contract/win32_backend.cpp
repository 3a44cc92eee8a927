// The contract's backend on Windows: the Win32 backend, looked at through the window's own
// device context and clicked through the system's input queue, as a mouse clicks.
#include "platform/win32/system_error.h"
#include "platform/win32/win32_platform.h"
#include "platform_contract.h"

#include <windows.h>

namespace contract {
namespace {

// The platform's window: the one top-level window of its class in this process.
platform::Result<HWND> platform_window() {
    HWND const window = FindWindowW(L"Slideshow.Window", nullptr);
    if (window == nullptr)
        return platform::Error{"finding the platform's window", "there is none"};
    return window;
}

class Win32Backend final : public Backend {
public:
    std::unique_ptr<platform::Backend> make_backend() override {
        return platform::win32::make_backend(SW_SHOWNORMAL);
    }

    platform::Result<platform::Rgb> pixel(platform::PixelPoint point) override {
        auto window = platform_window();
        if (!window)
            return window.error();
        HDC const dc = GetDC(*window);
        if (dc == nullptr)
            return platform::Error{"reading the window", "GetDC failed"};
        COLORREF const colour = GetPixel(dc, point.x, point.y);
        ReleaseDC(*window, dc);
        if (colour == CLR_INVALID)
            return platform::Error{"reading the window", "GetPixel failed"};
        return platform::Rgb{GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    }

    platform::Outcome click(platform::PixelPoint point) override {
        if (!SetCursorPos(client_area.x + point.x, client_area.y + point.y))
            return platform::win32::last_error("moving the pointer");
        INPUT inputs[2]{};
        inputs[0].type = INPUT_MOUSE;
        inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        inputs[1].type = INPUT_MOUSE;
        inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        if (SendInput(2, inputs, sizeof inputs[0]) != 2)
            return platform::win32::last_error("clicking through SendInput");
        return platform::Outcome::ok();
    }
};

} // namespace

std::optional<std::string> backend_cannot_run() {
    return std::nullopt;
}

platform::Result<std::unique_ptr<Backend>> start_backend() {
    return std::unique_ptr<Backend>(std::make_unique<Win32Backend>());
}

} // namespace contract
