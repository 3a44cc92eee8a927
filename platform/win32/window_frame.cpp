/*
 * Relates a client rectangle to the window rectangle around it, before a window exists and after.
 * frame_for_client predicts the frame from the window styles and the DPI; place_client_area
 * measures the real window and shifts and resizes it by the error it finds.
 */
#include "platform/win32/window_frame.h"

#include "platform/win32/system_error.h"
#include "platform/win32/system_function.h"

namespace platform::win32 {

Result<RECT> frame_for_client(PixelRect client) {
    RECT frame{client.x, client.y, client.x + client.width, client.y + client.height};
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    using GetDpiForSystemFunction = UINT(WINAPI*)();
    auto const adjust_for_dpi =
        system_function<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
    auto const get_dpi_for_system =
        system_function<GetDpiForSystemFunction>(L"user32.dll", "GetDpiForSystem");
    // The DPI-aware call is used only when both lookups succeed; otherwise AdjustWindowRectEx
    // sizes the frame without a DPI argument.
    BOOL const adjusted =
        adjust_for_dpi != nullptr && get_dpi_for_system != nullptr
            ? adjust_for_dpi(&frame, window_style, FALSE, window_ex_style, get_dpi_for_system())
            : AdjustWindowRectEx(&frame, window_style, FALSE, window_ex_style);
    if (!adjusted)
        return last_error("computing the window's frame");
    return frame;
}

Outcome place_client_area(HWND window, PixelRect client) {
    RECT area{};
    POINT origin{0, 0};
    if (!GetClientRect(window, &area) || !ClientToScreen(window, &origin))
        return last_error("measuring the window's client area");
    // GetClientRect reports its left and top as zero, so right and bottom are the width and
    // height.
    PixelRect const actual{origin.x, origin.y, area.right, area.bottom};
    if (actual == client)
        return Outcome::ok();
    RECT frame{};
    if (!GetWindowRect(window, &frame))
        return last_error("measuring the window's frame");
    // The frame moves by the client area's error: with the frame at 100, the client area found at
    // 108 and wanted at 100, left becomes 92.
    int const left = frame.left + client.x - actual.x;
    int const top = frame.top + client.y - actual.y;
    int const width = frame.right - frame.left + client.width - actual.width;
    int const height = frame.bottom - frame.top + client.height - actual.height;
    if (!SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
        return last_error("placing the window");
    return Outcome::ok();
}

} // namespace platform::win32
