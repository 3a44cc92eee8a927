#include "platform/win32/win32_platform.h"

#include "platform/win32/resource.h"
#include "platform/win32/screen_dpi.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/system_error.h"
#include "platform/win32/system_function.h"
#include "platform/win32/text_conversion.h"

#include <string>
#include <utility>
#include <windowsx.h>

namespace platform::win32 {

namespace {

constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD window_ex_style = 0;

RECT to_rect(PixelRect rect) {
    return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

// The mouse position of a button message, in client pixels; signed, since a captured drag can
// end left of or above the client area.
PixelPoint client_point(LPARAM lparam) {
    return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
}

// The application icon at one of the system's icon sizes. Shared icons belong to the system.
Result<HICON> load_icon(HINSTANCE instance, int width_metric, int height_metric) {
    HANDLE const icon =
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_SLIDESHOW), IMAGE_ICON,
                   GetSystemMetrics(width_metric), GetSystemMetrics(height_metric), LR_SHARED);
    if (icon == nullptr)
        return last_error("loading the application icon");
    return static_cast<HICON>(icon);
}

// The window rectangle whose client area is `client`, with the frame at the system DPI.
Result<RECT> frame_for_client(PixelRect client) {
    RECT frame = to_rect(client);
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    using GetDpiForSystemFunction = UINT(WINAPI*)();
    auto const adjust_for_dpi =
        system_function<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
    auto const get_dpi_for_system =
        system_function<GetDpiForSystemFunction>(L"user32.dll", "GetDpiForSystem");
    BOOL const adjusted =
        adjust_for_dpi != nullptr && get_dpi_for_system != nullptr
            ? adjust_for_dpi(&frame, window_style, FALSE, window_ex_style, get_dpi_for_system())
            : AdjustWindowRectEx(&frame, window_style, FALSE, window_ex_style);
    if (!adjusted)
        return last_error("computing the window's frame");
    return frame;
}

// A 32-bit DIB section of `size`, rows top-down, ready to be blitted one-to-one, and where its
// pixels are.
struct TopDownBitmap {
    UniqueBitmap bitmap;
    std::uint8_t* pixels = nullptr;
};

Result<TopDownBitmap> make_top_down_bitmap(PixelSize size, std::string const& step) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height; // negative: rows run top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr)
        return Error{step, "making its bitmap: " + system_error_text(GetLastError())};
    return TopDownBitmap{std::move(bitmap), static_cast<std::uint8_t*>(bits)};
}

// Keeps a GDI object (not a region) selected into a device context for a scope.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
    ~Selection() {
        if (*this)
            SelectObject(m_dc, m_previous);
    }
    Selection(Selection const&) = delete;
    Selection& operator=(Selection const&) = delete;

    // For objects other than regions, SelectObject fails with null.
    explicit operator bool() const { return m_previous != nullptr; }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

} // namespace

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
    return system_dpi();
}

Outcome Win32Backend::create_window(WindowSpec const& spec, std::function<void()> destroyed,
                                    std::string const& step) {
    auto title = to_utf16(spec.title);
    if (!title)
        return title.error();

    // The window's icon is the executable's own icon resource, built from the same .ico file
    // as spec.icon, so Explorer and the window show the same picture.
    auto large_icon = load_icon(m_instance, SM_CXICON, SM_CYICON);
    if (!large_icon)
        return large_icon.error();
    auto small_icon = load_icon(m_instance, SM_CXSMICON, SM_CYSMICON);
    if (!small_icon)
        return small_icon.error();
    HCURSOR const arrow = LoadCursorW(nullptr, IDC_ARROW);
    if (arrow == nullptr)
        return last_error("loading the arrow cursor");
    m_background.reset(
        CreateSolidBrush(RGB(spec.background.red, spec.background.green, spec.background.blue)));
    if (!m_background)
        return Error{"creating the background brush", "CreateSolidBrush failed"};

    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = &Win32Backend::window_procedure;
    description.hInstance = m_instance;
    description.hIcon = *large_icon;
    description.hIconSm = *small_icon;
    description.hCursor = arrow;
    description.hbrBackground = m_background.get();
    description.lpszClassName = L"Slideshow.Window";
    auto window_class = WindowClass::register_class(description);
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
    return place_client_area(spec.client);
}

// The frame computed before creation can miss when the window lands on a monitor of another
// DPI, or the window manager sizes frames its own way: measure the client area and move the
// window by the difference.
Outcome Win32Backend::place_client_area(PixelRect client) {
    HWND const window = m_window.get();
    RECT area{};
    POINT origin{0, 0};
    if (!GetClientRect(window, &area) || !ClientToScreen(window, &origin))
        return last_error("measuring the window's client area");
    PixelRect const actual{origin.x, origin.y, area.right, area.bottom};
    if (actual == client)
        return Outcome::ok();
    RECT frame{};
    if (!GetWindowRect(window, &frame))
        return last_error("measuring the window's frame");
    int const left = frame.left + client.x - actual.x;
    int const top = frame.top + client.y - actual.y;
    int const width = frame.right - frame.left + client.width - actual.width;
    int const height = frame.bottom - frame.top + client.height - actual.height;
    if (!SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
        return last_error("placing the window");
    return Outcome::ok();
}

Result<PixelSize> Win32Backend::create_picture(PictureId id, std::span<const std::uint8_t> jpeg,
                                               PixelPoint origin, std::string const& step) {
    if (!m_decoder) {
        auto decoder = JpegDecoder::create(step);
        if (!decoder)
            return decoder.error();
        m_decoder.emplace(std::move(*decoder));
    }
    auto size = m_decoder->read_size(jpeg, step);
    if (!size)
        return size.error();
    auto bitmap = make_top_down_bitmap(*size, step);
    if (!bitmap)
        return bitmap.error();
    if (auto status = m_decoder->decode(jpeg, *size, GUID_WICPixelFormat32bppBGR, size->width * 4,
                                        bitmap->pixels, step);
        !status)
        return status.error();
    Picture& replaced = picture(id);
    if (replaced.visible) {
        if (auto status = invalidate(replaced.rect); !status)
            return status.error();
    }
    replaced.bitmap = std::move(bitmap->bitmap);
    replaced.rect = {origin.x, origin.y, size->width, size->height};
    if (replaced.visible) {
        if (auto status = invalidate(replaced.rect); !status)
            return status.error();
    }
    return *size;
}

Outcome Win32Backend::set_picture_visibility(PictureId id, Visibility visibility,
                                             std::string const&) {
    Picture& shown = picture(id);
    bool const visible = visibility == Visibility::Shown;
    if (shown.visible == visible)
        return Outcome::ok();
    shown.visible = visible;
    // Erasing fills the uncovered part with the class brush; the repaint comes once the
    // message queue is empty, after this step.
    return invalidate(shown.rect);
}

Outcome Win32Backend::move_picture(PictureId id, PixelPoint origin, std::string const&) {
    Picture& moved = picture(id);
    if (moved.visible) {
        if (auto status = invalidate(moved.rect); !status)
            return status;
    }
    moved.rect.x = origin.x;
    moved.rect.y = origin.y;
    if (moved.visible)
        return invalidate(moved.rect);
    return Outcome::ok();
}

// The client area keeps its place on the screen and takes the new size; the frame around it is
// measured, as when the window was made.
Outcome Win32Backend::resize_client_area(PixelSize size, std::string const&) {
    POINT origin{0, 0};
    if (!ClientToScreen(m_window.get(), &origin))
        return last_error("measuring the window's client area");
    if (auto status = place_client_area({origin.x, origin.y, size.width, size.height}); !status)
        return status;
    // Everything moved: the whole client area repaints once, after this step.
    if (!InvalidateRect(m_window.get(), nullptr, TRUE))
        return last_error("marking the window for repainting");
    return Outcome::ok();
}

Outcome Win32Backend::invalidate(PixelRect rect) {
    // A null window would mean every window of the desktop.
    if (!m_window)
        return Error{"marking a picture for repainting", "there is no window"};
    RECT const area = to_rect(rect);
    if (!InvalidateRect(m_window.get(), &area, TRUE))
        return last_error("marking a picture for repainting");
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
        paint(window);
        return 0;
    case WM_TIMER: {
        // A tick already queued when its timer was disarmed is dropped.
        auto const id = static_cast<TimerId>(wparam);
        if (m_events != nullptr && is_frame_number(id) && timer_armed(id))
            deliver(m_events->on_timer(id));
        return 0;
    }
    case WM_LBUTTONDOWN:
        // Judged now, by what is visible when the button goes down.
        SetCapture(window);
        m_pressed = true;
        if (m_events != nullptr)
            deliver(m_events->on_press(client_point(lparam)));
        return 0;
    case WM_LBUTTONUP:
        if (std::exchange(m_pressed, false)) {
            ReleaseCapture();
            if (m_events != nullptr)
                deliver(m_events->on_release(client_point(lparam)));
        }
        return 0;
    case WM_CAPTURECHANGED:
        m_pressed = false; // the press went to another window
        return 0;
    case WM_CLOSE:
        // The core decides; the default would destroy the window at once.
        if (m_events != nullptr)
            deliver(m_events->on_close_request());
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
        m_pictures = {};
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
        deliver(m_events->on_dpi_change(dpi));
}

void Win32Backend::paint(HWND window) {
    PAINTSTRUCT paint_info{};
    HDC const dc = BeginPaint(window, &paint_info);
    if (dc == nullptr) {
        fail(Error{"painting the window", "BeginPaint failed"});
        return;
    }
    Outcome status = draw_pictures(dc);
    EndPaint(window, &paint_info);
    deliver(std::move(status));
}

// The background is already erased with the class brush; the visible picture goes on top,
// one-to-one, clipped by the paint DC to the client area.
Outcome Win32Backend::draw_pictures(HDC dc) const {
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    if (!memory)
        return Error{"painting the window", "CreateCompatibleDC failed"};
    for (PictureId id = 1; id <= frame_count; ++id) {
        Picture const& picture = m_pictures[static_cast<std::size_t>(id - 1)];
        if (!picture.visible)
            continue;
        Selection const selection(memory.get(), picture.bitmap.get());
        if (!selection)
            return Error{numbered("drawing picture", id), "SelectObject failed"};
        PixelRect const& rect = picture.rect;
        if (!BitBlt(dc, rect.x, rect.y, rect.width, rect.height, memory.get(), 0, 0, SRCCOPY))
            return last_error(numbered("drawing picture", id));
    }
    return Outcome::ok();
}

void Win32Backend::deliver(Outcome status) {
    if (!status)
        fail(status.error());
}

void Win32Backend::fail(Error error) {
    if (!m_failure)
        m_failure = std::move(error);
    if (m_window)
        DestroyWindow(m_window.get());
}

} // namespace platform::win32
