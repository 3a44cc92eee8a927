#pragma once

#include "platform/result.h"

#include <windows.h>

namespace platform::win32 {

// A registered window class, unregistered when the object goes. Windows of the class must be
// destroyed first.
class WindowClass {
public:
    static Result<WindowClass> register_class(WNDCLASSEXW const& description);
    ~WindowClass();
    WindowClass(WindowClass&& other) noexcept;
    WindowClass& operator=(WindowClass&&) = delete;
    WindowClass(WindowClass const&) = delete;
    WindowClass& operator=(WindowClass const&) = delete;

    // The class atom in the form CreateWindowExW takes for a class name.
    wchar_t const* name() const;

private:
    WindowClass(ATOM atom, HINSTANCE instance) : m_atom(atom), m_instance(instance) {}

    ATOM m_atom = 0;
    HINSTANCE m_instance = nullptr;
};

} // namespace platform::win32
