#pragma once

#include <dlfcn.h>

namespace platform::wayland {

// Sets `function` to the symbol `name` of the libraries `handle` loaded; false when missing.
// For the libraries the program loads only when it needs them (text_library, frame_library).
template <typename Function>
bool resolve(void* handle, char const* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

} // namespace platform::wayland
