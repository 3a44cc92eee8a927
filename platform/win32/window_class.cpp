#include "platform/win32/window_class.h"

#include "platform/win32/system_error.h"

#include <utility>

namespace platform::win32 {

Result<WindowClass> WindowClass::register_class(WNDCLASSEXW const& description) {
    ATOM const atom = RegisterClassExW(&description);
    if (atom == 0)
        return last_error("registering the window class");
    return WindowClass(atom, description.hInstance);
}

WindowClass::WindowClass(WindowClass&& other) noexcept
    : m_atom(std::exchange(other.m_atom, ATOM{0})), m_instance(other.m_instance) {}

WindowClass::~WindowClass() {
    if (m_atom != 0)
        UnregisterClassW(name(), m_instance);
}

wchar_t const* WindowClass::name() const {
    // MAKEINTATOM: an atom stands for a class name as a pointer-sized integer.
    return reinterpret_cast<wchar_t const*>(static_cast<ULONG_PTR>(m_atom));
}

} // namespace platform::win32
