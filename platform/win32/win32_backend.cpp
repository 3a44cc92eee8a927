#include "platform/win32/win32_backend.h"

#include "platform/win32/screen_dpi.h"
#include "platform/win32/system_error.h"
#include "platform/win32/text_conversion.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/window_frame.h"

#include <utility>
#include <windowsx.h>

namespace platform::win32 {

namespace {

// The mouse position of a button message, in client pixels; signed, since a captured drag can
// end left of or above the client area.
PixelPoint client_point(LPARAM lparam) {
    return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

} // namespace

std::unique_ptr<platform::Backend> make_backend(int show_command) {
    return std::make_unique<Win32Backend>(GetModuleHandleW(nullptr), show_command);
}

Win32Backend::Win32Backend(HINSTANCE instance, int show_command)
    : m_instance(instance), m_show_command(show_command) {}

Win32Backend::~Win32Backend() {
    // While every member is alive: destroying the window runs the window procedure. The
    // platform in front is gone already and hears nothing of it.
    m_destroyed = nullptr;
    m_window.reset();
}

Result<InstanceTest> Win32Backend::test_previous_instance() {
    if (!m_lock) {
        auto lock = InstanceLock::take();
        if (!lock)
            return lock.error();
        m_lock.emplace(std::move(*lock));
    }
    return m_lock->held() ? InstanceTest::NoOtherInstance : InstanceTest::AnotherInstanceRunning;
}

Result<int> Win32Backend::screen_dpi() {
    return platform::win32::screen_dpi();
}

Outcome Win32Backend::create_window(WindowSpec const& spec, std::function<void()> destroyed,
                                    std::string const& step) {
    auto title = to_utf16(spec.title);
    if (!title)
        return title.error();
    auto window_class =
        WindowClass::register_class(m_instance, spec.background, &Win32Backend::window_procedure);
    if (!window_class)
        return window_class.error();
    m_window_class.emplace(std::move(*window_class));
    auto frame = frame_for_client(spec.client);
    if (!frame)
        return frame.error();
    m_destroyed = std::move(destroyed);
    HWND const window =
        CreateWindowExW(window_ex_style, m_window_class->name(), title->c_str(), window_style,
                        frame->left, frame->top, frame->right - frame->left,
                        frame->bottom - frame->top, nullptr, nullptr, m_instance, this);
    if (window == nullptr) {
        if (m_failure)
            return *std::exchange(m_failure, std::nullopt);
        return last_error(step);
    }
    m_window.reset(window);
    m_painter.emplace(window);
    return place_client_area(window, spec.client);
}

Result<PixelSize> Win32Backend::create_picture(PictureId id, std::span<const std::uint8_t> jpeg,
                                               PixelPoint origin, std::string const& step) {
    if (!m_decoder) {
        auto decoder = JpegDecoder::create(step);
        if (!decoder)
            return decoder.error();
        m_decoder.emplace(std::move(*decoder));
    }
    return m_painter->add_picture(*m_decoder, id, jpeg, origin, step);
}

// The repaint comes once the message queue is empty, after this step.
Outcome Win32Backend::set_picture_visibility(PictureId id, Visibility visibility,
                                             std::string const&) {
    return m_painter->set_picture_visibility(id, visibility);
}

Outcome Win32Backend::move_picture(PictureId id, PixelPoint origin, std::string const&) {
    return m_painter->move_picture(id, origin);
}

// The client area keeps its place on the screen and takes the new size; the frame around it is
// measured, as when the window was made.
Outcome Win32Backend::resize_client_area(PixelSize size, std::string const&) {
    POINT origin{0, 0};
    if (!ClientToScreen(m_window.get(), &origin))
        return last_error("measuring the window's client area");
    if (auto status =
            place_client_area(m_window.get(), {origin.x, origin.y, size.width, size.height});
        !status)
        return status;
    // Everything moved: the whole client area repaints once, after this step.
    if (!InvalidateRect(m_window.get(), nullptr, TRUE))
        return last_error("marking the window for repainting");
    return Outcome::ok();
}

Outcome Win32Backend::set_window_input(InputState state, std::string const&) {
    // The return value is the previous state, not an outcome.
    EnableWindow(m_window.get(), state == InputState::Enabled ? TRUE : FALSE);
    return Outcome::ok();
}

Outcome Win32Backend::show_window(std::string const& step) {
    // The return value is the previous visibility, not an outcome.
    ShowWindow(m_window.get(), m_show_command);
    if (!UpdateWindow(m_window.get()))
        return Error{step, "UpdateWindow failed"};
    if (m_failure)
        return *std::exchange(m_failure, std::nullopt);
    return Outcome::ok();
}

Outcome Win32Backend::close_window(std::string const& step) {
    // Takes the window's timers with it; WM_NCDESTROY lets go of the handle and pictures.
    if (!DestroyWindow(m_window.get()))
        return last_error(step);
    return Outcome::ok();
}

Outcome Win32Backend::arm_timer(TimerId id, std::chrono::milliseconds interval,
                                std::string const& step) {
    // SetTimer on a running timer would restart its countdown.
    if (timer_armed(id))
        return Outcome::ok();
    // Shorter intervals than USER_TIMER_MINIMUM are lengthened to it: ticks come no earlier.
    if (SetTimer(m_window.get(), static_cast<UINT_PTR>(id), static_cast<UINT>(interval.count()),
                 nullptr) == 0)
        return last_error(step);
    timer_armed(id) = true;
    return Outcome::ok();
}

Outcome Win32Backend::disarm_timer(TimerId id, std::string const& step) {
    if (!timer_armed(id))
        return Outcome::ok();
    if (!KillTimer(m_window.get(), static_cast<UINT_PTR>(id)))
        return last_error(step);
    timer_armed(id) = false;
    return Outcome::ok();
}

Outcome Win32Backend::run_event_loop(WindowEvents& events, std::string const&) {
    if (m_failure)
        return *std::exchange(m_failure, std::nullopt);
    m_events = &events;
    MSG message{};
    for (;;) {
        BOOL const got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            m_events = nullptr;
            return last_error("waiting for a window message");
        }
        if (got == 0) // WM_QUIT: the window has been destroyed
            break;
        DispatchMessageW(&message);
    }
    m_events = nullptr;
    if (m_failure)
        return *std::exchange(m_failure, std::nullopt);
    return Outcome::ok();
}

void Win32Backend::report_error(Error const& error) {
    auto text = to_utf16(error.step + ": " + error.reason);
    // A failure that destroyed the window left its WM_QUIT in the queue, and a message box
    // that finds one there ends at once, unseen: take it out while the message shows.
    MSG quit{};
    bool const quit_pending = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    MessageBoxW(nullptr, text ? text->c_str() : L"The slideshow failed.", L"Slideshow",
                MB_OK | MB_ICONERROR);
    if (quit_pending)
        PostQuitMessage(static_cast<int>(quit.wParam));
}

LRESULT CALLBACK Win32Backend::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto const* const creation = reinterpret_cast<CREATESTRUCTW const*>(lparam);
        auto* const self = static_cast<Win32Backend*>(creation->lpCreateParams);
        // 0 is also the previous value here, so only the last error tells a failure apart.
        SetLastError(ERROR_SUCCESS);
        if (SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self)) == 0 &&
            GetLastError() != ERROR_SUCCESS) {
            self->m_failure = last_error("attaching the window to its state");
            return FALSE;
        }
    }
    auto* const self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    // The system called us and cannot take an exception back.
    try {
        return self->handle_message(window, message, wparam, lparam);
    } catch (...) {
        self->fail(current_exception_error("handling a window message"));
    }
    return 0;
}

LRESULT Win32Backend::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT:
        if (!m_painter)
            break;
        fail_on_error(m_painter->paint());
        return 0;
    case WM_TIMER: {
        // A tick already queued when its timer was disarmed is dropped.
        auto const id = static_cast<TimerId>(wparam);
        if (m_events != nullptr && is_frame_number(id) && timer_armed(id))
            fail_on_error(m_events->on_timer(id));
        return 0;
    }
    case WM_LBUTTONDOWN:
        // Judged now, by what is visible when the button goes down.
        SetCapture(window);
        m_pressed = true;
        if (m_events != nullptr)
            fail_on_error(m_events->on_press(client_point(lparam)));
        return 0;
    case WM_LBUTTONUP:
        if (std::exchange(m_pressed, false)) {
            ReleaseCapture();
            if (m_events != nullptr)
                fail_on_error(m_events->on_release(client_point(lparam)));
        }
        return 0;
    case WM_CAPTURECHANGED:
        m_pressed = false; // the press went to another window
        return 0;
    case WM_CLOSE:
        // The core decides; the default would destroy the window at once.
        if (m_events != nullptr)
            fail_on_error(m_events->on_close_request());
        return 0;
    case WM_DPICHANGED:
        change_dpi(window, HIWORD(wparam), *reinterpret_cast<RECT const*>(lparam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // The window is gone, and its timers with it, whoever destroyed it.
        m_window.release();
        m_painter.reset();
        m_armed_timers = {};
        m_pressed = false;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (auto destroyed = std::exchange(m_destroyed, nullptr))
            destroyed();
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The window is on a monitor of another scale now, or its monitor's scale changed. As the
// system asks of a window aware of each monitor's DPI: take the rectangle it suggests, then
// lay the window out for the new DPI, which the core does from its twips.
void Win32Backend::change_dpi(HWND window, int dpi, RECT const& suggested) {
    if (!SetWindowPos(window, nullptr, suggested.left, suggested.top,
                      suggested.right - suggested.left, suggested.bottom - suggested.top,
                      SWP_NOZORDER | SWP_NOACTIVATE)) {
        fail(last_error("placing the window at its new DPI"));
        return;
    }
    if (m_events != nullptr)
        fail_on_error(m_events->on_dpi_change(dpi));
}

void Win32Backend::fail_on_error(Outcome outcome) {
    if (!outcome)
        fail(outcome.error());
}

void Win32Backend::fail(Error error) {
    if (!m_failure)
        m_failure = std::move(error);
    if (m_window)
        DestroyWindow(m_window.get());
}

} // namespace platform::win32
