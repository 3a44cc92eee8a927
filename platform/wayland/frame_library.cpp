#include "platform/wayland/frame_library.h"

#include "platform/wayland/loaded_symbol.h"

#include <dlfcn.h>

namespace platform::wayland {

namespace {

std::unique_ptr<FrameLibrary> load_once() {
    void* const handle = ::dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    auto library = std::make_unique<FrameLibrary>();
    FrameLibrary& l = *library;
    bool const complete =
        resolve(handle, "libdecor_new", l.context_new) &&
        resolve(handle, "libdecor_decorate", l.decorate) &&
        resolve(handle, "libdecor_frame_unref", l.frame_unref) &&
        resolve(handle, "libdecor_frame_set_title", l.set_title) &&
        resolve(handle, "libdecor_frame_set_app_id", l.set_app_id) &&
        resolve(handle, "libdecor_frame_set_parent", l.set_parent) &&
        resolve(handle, "libdecor_frame_unset_capabilities", l.unset_capabilities) &&
        resolve(handle, "libdecor_frame_map", l.map) &&
        resolve(handle, "libdecor_frame_commit", l.commit) &&
        resolve(handle, "libdecor_frame_get_xdg_toplevel", l.xdg_toplevel) &&
        resolve(handle, "libdecor_frame_translate_coordinate", l.translate_coordinate) &&
        resolve(handle, "libdecor_state_new", l.state_new) &&
        resolve(handle, "libdecor_state_free", l.state_free);
    if (!complete) {
        ::dlclose(handle);
        return nullptr;
    }
    return library;
}

} // namespace

// libdecor's plugin keeps its fonts and caches to the end of the process: the library, and the
// contexts it keeps, stay as long, never destroyed, not even by the process's own end.
FrameLibrary* FrameLibrary::load() {
    static FrameLibrary* const library = load_once().release();
    return library;
}

} // namespace platform::wayland
