#pragma once

#include <windows.h>

namespace platform::win32 {

// A function of a system DLL that older Windows versions lack; null when this one lacks it.
// The DLL must be one the process has loaded already (user32, kernel32), so the handle from
// GetModuleHandleW stays valid.
template <typename Function>
Function system_function(wchar_t const* module_name, char const* function_name) {
    HMODULE const module = GetModuleHandleW(module_name);
    if (module == nullptr)
        return nullptr;
    FARPROC const address = GetProcAddress(module, function_name);
    if (address == nullptr)
        return nullptr;
    // FARPROC is a generic function pointer; going through void(*)() tells the compiler the
    // real signature is known to us, not to it.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

} // namespace platform::win32
