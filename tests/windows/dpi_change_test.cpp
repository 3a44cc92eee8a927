// The window moved to a monitor of another scale, as Windows tells a window that is aware of
// each monitor's DPI: WM_DPICHANGED with the new DPI and the rectangle the system suggests.
// The slideshow's own platform and core run here, with its manifest. From inside their event
// loop, this test sends the real window WM_DPICHANGED for 144 dpi, then for 96 again, and
// checks at each that the window took the suggested place, that its client area has the size
// of the form's twips at that DPI, and where picture 1 is on the screen, read back from the
// window.

#include "app/module1.h"
#include "own_thread.h"
#include "platform/win32/screen_dpi.h"
#include "platform/win32/win32_platform.h"
#include "slideshow/form1.h"
#include "slideshow/picture_set.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using platform::PixelRect;

// The DPIs at which the layout was read back from the screen; the checks run inside the
// slideshow's event loop, and this tells that they ran at all.
int g_checked_dpis = 0;

std::string describe(PixelRect rect) {
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + " at (" +
           std::to_string(rect.x) + "," + std::to_string(rect.y) + ")";
}

// The client area as the window shows it, one 0x00RRGGBB value a pixel, row by row.
std::vector<DWORD> read_client(HWND window, int width, int height) {
    std::vector<DWORD> pixels;
    HDC const screen = GetDC(window);
    HDC const memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP const bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (screen != nullptr && memory != nullptr && bitmap != nullptr) {
        HGDIOBJ const previous = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) && GdiFlush()) {
            auto const* const first = static_cast<DWORD const*>(bits);
            pixels.assign(first, first + static_cast<std::size_t>(width * height));
        }
        SelectObject(memory, previous);
    }
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    if (memory != nullptr)
        DeleteDC(memory);
    if (screen != nullptr)
        ReleaseDC(window, screen);
    return pixels;
}

// The smallest rectangle holding every pixel that is not near black: the one picture shown,
// whose edges are not dark.
PixelRect picture_on_screen(std::vector<DWORD> const& pixels, int width, int height) {
    int left = width;
    int top = height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            DWORD const pixel = pixels[static_cast<std::size_t>(y * width + x)];
            bool const lit =
                ((pixel >> 16) & 0xFF) > 48 || ((pixel >> 8) & 0xFF) > 48 || (pixel & 0xFF) > 48;
            if (!lit)
                continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// The window laid out for `dpi`, as the form's twips and picture 1's stored layout give it.
void check_layout(HWND window, int dpi, char const* when) {
    SCOPED_TRACE(std::string(when) + ", " + std::to_string(dpi) + " dpi");
    RECT client{};
    EXPECT_NE(GetClientRect(window, &client), 0) << "GetClientRect";
    int const width = slideshow::form_client_rect(dpi).width;
    int const height = slideshow::form_client_rect(dpi).height;
    EXPECT_TRUE(client.right == width && client.bottom == height)
        << "client area " << client.right << "x" << client.bottom << ", expected " << width << "x"
        << height;

    PixelRect const expected = slideshow::picture_rect(1, dpi);
    auto const pixels = read_client(window, client.right, client.bottom);
    ASSERT_FALSE(pixels.empty()) << "reading the client area back";
    PixelRect const shown = picture_on_screen(pixels, client.right, client.bottom);
    EXPECT_EQ(shown, expected) << "picture 1 " << describe(shown) << " on screen, expected "
                               << describe(expected);
    ++g_checked_dpis;
}

// Sends what Windows sends when the window lands on a monitor of `dpi`: the frame scaled
// from the DPI before, at a place of the system's choice (here 20 pixels right and down).
void change_dpi(HWND window, int from_dpi, int to_dpi) {
    SCOPED_TRACE("changing to " + std::to_string(to_dpi) + " dpi");
    RECT frame{};
    EXPECT_NE(GetWindowRect(window, &frame), 0) << "GetWindowRect";
    RECT suggested{frame.left + 20, frame.top + 20, 0, 0};
    suggested.right = suggested.left + MulDiv(frame.right - frame.left, to_dpi, from_dpi);
    suggested.bottom = suggested.top + MulDiv(frame.bottom - frame.top, to_dpi, from_dpi);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to_dpi, to_dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    // The repaint that the change asked for, now rather than when the queue is empty.
    EXPECT_NE(UpdateWindow(window), 0) << "UpdateWindow after the change";
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_TRUE(placed.left == suggested.left && placed.top == suggested.top)
        << "the window's top-left corner at (" << placed.left << "," << placed.top
        << "), where the system suggested (" << suggested.left << "," << suggested.top << ")";
}

// Runs once, inside the slideshow's event loop, with picture 1 shown.
VOID CALLBACK run_checks(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND const window = FindWindowW(L"Slideshow.Window", nullptr);
    EXPECT_NE(window, nullptr) << "the slideshow's window is not there";
    if (window != nullptr) {
        auto made_at = platform::win32::screen_dpi();
        int const dpi = made_at ? *made_at : 96;
        UpdateWindow(window);
        check_layout(window, dpi, "as made");
        change_dpi(window, dpi, 144);
        check_layout(window, 144, "after WM_DPICHANGED");
        change_dpi(window, 144, 96);
        check_layout(window, 96, "after WM_DPICHANGED back");
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

} // namespace

TEST(MonitorDpiTest, WindowTakesTheSuggestedPlaceAndIsLaidOutAgain) {
    edge_cases::run_on_own_thread([] {
        g_checked_dpis = 0;
        auto const backend = platform::win32::make_backend(SW_SHOWNORMAL);
        platform::Platform platform(*backend);
        // A thread timer: the event loop's DispatchMessageW calls it, between the slideshow's
        // own events, a second after the loop starts.
        ASSERT_NE(SetTimer(nullptr, 0, 1000, run_checks), 0u)
            << "SetTimer failed: " << GetLastError();
        EXPECT_EQ(Module1::run_program(platform), 0) << "the slideshow's exit status";
        EXPECT_EQ(g_checked_dpis, 3) << "the layout was not checked at all three DPIs";
    });
}
