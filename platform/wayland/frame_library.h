#pragma once

#include <libdecor.h>
#include <memory>
#include <vector>

namespace platform::wayland {

// The functions of libdecor that give a window its frame where the compositor draws none,
// loaded only there, so that on a compositor that draws its own frames the program neither
// loads libdecor nor its plugins and fonts.
struct FrameLibrary {
    // Loads libdecor, once per process; none when it or one of its functions is missing.
    static FrameLibrary* load();

    // Keeps a context of libdecor's, whose frames are gone, to the end of the process, as the
    // library itself: its plugin lets go of the globals it bound only in part when the context
    // goes (the leak check of the sanitizer build saw one of them left now and then), and the
    // process ends soon after its window anyway.
    void keep(libdecor* context) { m_kept.push_back(context); }

    FrameLibrary() = default;
    FrameLibrary(FrameLibrary const&) = delete;
    FrameLibrary& operator=(FrameLibrary const&) = delete;

    decltype(&libdecor_new) context_new = nullptr;
    decltype(&libdecor_decorate) decorate = nullptr;
    decltype(&libdecor_frame_unref) frame_unref = nullptr;
    decltype(&libdecor_frame_set_title) set_title = nullptr;
    decltype(&libdecor_frame_set_app_id) set_app_id = nullptr;
    decltype(&libdecor_frame_set_parent) set_parent = nullptr;
    decltype(&libdecor_frame_unset_capabilities) unset_capabilities = nullptr;
    decltype(&libdecor_frame_map) map = nullptr;
    decltype(&libdecor_frame_commit) commit = nullptr;
    decltype(&libdecor_frame_get_xdg_toplevel) xdg_toplevel = nullptr;
    decltype(&libdecor_frame_translate_coordinate) translate_coordinate = nullptr;
    decltype(&libdecor_state_new) state_new = nullptr;
    decltype(&libdecor_state_free) state_free = nullptr;

private:
    std::vector<libdecor*> m_kept;
};

} // namespace platform::wayland
