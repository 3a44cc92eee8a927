#pragma once

#include "platform/platform.h"
#include "platform/win32/handle_traits.h"

#include <utility>
#include <windows.h>

namespace platform::win32 {

// The slideshow's registered window class with the brush that erases its windows' background,
// unregistered when the object goes. Windows of the class must be destroyed first.
class WindowClass {
public:
    // Registers the class of `instance` whose windows `procedure` runs: the executable's own
    // icon, the arrow cursor and a background of `background`.
    static Result<WindowClass> register_class(HINSTANCE instance, Rgb background,
                                              WNDPROC procedure);
    ~WindowClass();
    WindowClass(WindowClass&& other) noexcept;
    WindowClass& operator=(WindowClass&&) = delete;
    WindowClass(WindowClass const&) = delete;
    WindowClass& operator=(WindowClass const&) = delete;

    // The class atom in the form CreateWindowExW takes for a class name.
    wchar_t const* name() const;

private:
    WindowClass(ATOM atom, HINSTANCE instance, UniqueBrush background)
        : m_atom(atom), m_instance(instance), m_background(std::move(background)) {}

    ATOM m_atom = 0;
    HINSTANCE m_instance = nullptr;
    UniqueBrush m_background; // deleted after the class is unregistered
};

} // namespace platform::win32
