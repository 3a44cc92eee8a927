/*
 * Finds the system DPI by one of two routes and rejects values it cannot use. A reading from
 * GetDpiForSystem is final: if it is out of range the result is an error, not a second try through
 * the device context.
 */
#include "platform/win32/screen_dpi.h"

#include "platform/win32/system_error.h"
#include "platform/win32/system_function.h"

#include <string>
#include <windows.h>

namespace platform::win32 {

namespace {

// The screen's device context, borrowed from the system and handed back on scope exit.
class ScreenDc {
public:
    ScreenDc() : m_dc(GetDC(nullptr)) {}
    ~ScreenDc() {
        if (m_dc != nullptr)
            ReleaseDC(nullptr, m_dc);
    }
    ScreenDc(ScreenDc const&) = delete;
    ScreenDc& operator=(ScreenDc const&) = delete;

    HDC get() const { return m_dc; }

private:
    HDC m_dc;
};

} // namespace

Result<int> screen_dpi() {
    using GetDpiForSystemFunction = UINT(WINAPI*)();
    // Looked up at run time, because a direct import would stop the program from loading on a
    // Windows without it.
    if (auto const get_dpi_for_system =
            system_function<GetDpiForSystemFunction>(L"user32.dll", "GetDpiForSystem")) {
        UINT const dpi = get_dpi_for_system();
        // The upper bound also keeps the cast to int exact.
        if (dpi == 0 || dpi > 10000)
            return Error{"reading the screen's resolution",
                         "GetDpiForSystem reported " + std::to_string(dpi) + " dpi"};
        return static_cast<int>(dpi);
    }
    ScreenDc const screen;
    if (screen.get() == nullptr)
        return last_error("getting the screen's device context");
    // Vertical pixels per logical inch; 96 corresponds to 100% scaling.
    int const dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
    if (dpi <= 0)
        return Error{"reading the screen's resolution",
                     "LOGPIXELSY is " + std::to_string(dpi) + " dpi"};
    return dpi;
}

} // namespace platform::win32
