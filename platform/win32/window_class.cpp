#include "platform/win32/window_class.h"

#include "platform/win32/resource.h"
#include "platform/win32/system_error.h"

#include <utility>

namespace platform::win32 {

namespace {

// The application icon at one of the system's icon sizes. Shared icons belong to the system.
Result<HICON> load_icon(HINSTANCE instance, int width_metric, int height_metric) {
    HANDLE const icon =
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_SLIDESHOW), IMAGE_ICON,
                   GetSystemMetrics(width_metric), GetSystemMetrics(height_metric), LR_SHARED);
    if (icon == nullptr)
        return last_error("loading the application icon");
    return static_cast<HICON>(icon);
}

} // namespace

Result<WindowClass> WindowClass::register_class(HINSTANCE instance, Rgb background,
                                                WNDPROC procedure) {
    // The window's icon is the executable's own icon resource, built from the same .ico file
    // as the window's spec carries, so Explorer and the window show the same picture.
    auto large_icon = load_icon(instance, SM_CXICON, SM_CYICON);
    if (!large_icon)
        return large_icon.error();
    auto small_icon = load_icon(instance, SM_CXSMICON, SM_CYSMICON);
    if (!small_icon)
        return small_icon.error();
    HCURSOR const arrow = LoadCursorW(nullptr, IDC_ARROW);
    if (arrow == nullptr)
        return last_error("loading the arrow cursor");
    UniqueBrush brush(CreateSolidBrush(RGB(background.red, background.green, background.blue)));
    if (!brush)
        return Error{"creating the background brush", "CreateSolidBrush failed"};

    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = procedure;
    description.hInstance = instance;
    description.hIcon = *large_icon;
    description.hIconSm = *small_icon;
    description.hCursor = arrow;
    description.hbrBackground = brush.get();
    description.lpszClassName = L"Slideshow.Window";
    ATOM const atom = RegisterClassExW(&description);
    if (atom == 0)
        return last_error("registering the window class");
    return WindowClass(atom, instance, std::move(brush));
}

WindowClass::WindowClass(WindowClass&& other) noexcept
    : m_atom(std::exchange(other.m_atom, ATOM{0})), m_instance(other.m_instance),
      m_background(std::move(other.m_background)) {}

WindowClass::~WindowClass() {
    if (m_atom != 0)
        UnregisterClassW(name(), m_instance);
}

wchar_t const* WindowClass::name() const {
    // MAKEINTATOM: an atom stands for a class name as a pointer-sized integer.
    return reinterpret_cast<wchar_t const*>(static_cast<ULONG_PTR>(m_atom));
}

} // namespace platform::win32
