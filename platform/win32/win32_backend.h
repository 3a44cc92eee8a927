#pragma once

// The Win32 backend itself, for the program's wWinMain, which makes it without the heap, so
// that even a failed first allocation ends with the error report. Everything else makes it
// with make_backend (win32_platform.h), which keeps <windows.h> out of sight.

#include "platform/backend.h"
#include "platform/win32/handle_traits.h"
#include "platform/win32/jpeg_decoder.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/window_class.h"
#include "platform/win32/window_painter.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <windows.h>

namespace platform::win32 {

// The backend on Windows: one top-level window drawn with GDI, pictures decoded by the
// Windows Imaging Component, frame timers as window timers, all run by the thread's message
// loop. An adapter: the verbs go to the window's painter and to the system's timers,
// and the window procedure brings the window's messages back to the core.
class Win32Backend final : public Backend {
public:
    // `show_command` is the one wWinMain received, for the window's first showing.
    Win32Backend(HINSTANCE instance, int show_command);
    ~Win32Backend() override;

    Win32Backend(Win32Backend const&) = delete;
    Win32Backend& operator=(Win32Backend const&) = delete;

    Result<InstanceTest> test_previous_instance() override;
    Result<int> screen_dpi() override;
    Outcome create_window(WindowSpec const& spec, std::function<void()> destroyed,
                          std::string const& step) override;
    Result<PixelSize> create_picture(PictureId id, std::span<const std::uint8_t> jpeg,
                                     PixelPoint origin, std::string const& step) override;
    Outcome set_picture_visibility(PictureId id, Visibility visibility,
                                   std::string const& step) override;
    Outcome move_picture(PictureId id, PixelPoint origin, std::string const& step) override;
    Outcome resize_client_area(PixelSize size, std::string const& step) override;
    Outcome set_window_input(InputState state, std::string const& step) override;
    Outcome show_window(std::string const& step) override;
    Outcome close_window(std::string const& step) override;
    Outcome arm_timer(TimerId id, std::chrono::milliseconds interval,
                      std::string const& step) override;
    Outcome disarm_timer(TimerId id, std::string const& step) override;
    Outcome run_event_loop(WindowEvents& events, std::string const& step) override;
    void report_error(Error const& error) override;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void change_dpi(HWND window, int dpi, RECT const& suggested);
    bool& timer_armed(TimerId id) { return m_armed_timers[static_cast<std::size_t>(id - 1)]; }
    // A step or the platform failed inside the message loop: keep the first failure and end
    // the loop by destroying the window.
    void fail(Error error);
    void fail_on_error(Outcome outcome);

    HINSTANCE m_instance;
    int m_show_command;
    std::optional<InstanceLock> m_lock;   // held for the process's life
    std::optional<JpegDecoder> m_decoder; // made with the first picture
    std::optional<WindowClass> m_window_class;
    UniqueWindow m_window;                  // after the class, so it goes before it
    std::optional<WindowPainter> m_painter; // while the window is there
    std::array<bool, frame_count> m_armed_timers{};
    WindowEvents* m_events = nullptr;  // while run_event_loop runs
    std::function<void()> m_destroyed; // tells the platform that the window is gone
    std::optional<Error> m_failure;
    bool m_pressed = false; // the left button went down here and is captured
};

} // namespace platform::win32
