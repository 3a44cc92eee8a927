#pragma once

#include "platform/platform.h"
#include "platform/wayland/wayland_objects.h"

#include <cstdint>
#include <memory>
#include <string>

struct libdecor;
struct libdecor_configuration;
struct libdecor_frame;

namespace platform::wayland {

class WaylandDisplay;
struct FrameLibrary;

// What a toplevel tells its window: the compositor has configured it (from then on buffers
// may be attached; each configure wants a commit), the user asked to close it, or its frame
// needs the window's surface committed so that the frame's own change shows.
class ToplevelListener {
public:
    virtual void configured() = 0;
    virtual void close_requested() = 0;
    virtual void commit_requested() = 0;

protected:
    ~ToplevelListener() = default;
};

// A surface's role as a window of the desktop (xdg-shell), with its title, the program's
// application id and a fixed size, and its frame: the compositor's, asked for through
// xdg-decoration where the compositor offers that, else one drawn by libdecor, loaded only
// then (a title bar with the title and a close button). Where neither is there, the window
// has no frame.
class Toplevel {
public:
    static platform::Result<std::unique_ptr<Toplevel>>
    create(WaylandDisplay& display, wl_surface* surface, std::string const& title,
           ToplevelListener& listener, std::string const& step);
    Toplevel(Toplevel const&) = delete;
    Toplevel& operator=(Toplevel const&) = delete;
    ~Toplevel();

    // The window's one size, in the compositor's units: it can be neither resized nor
    // maximised.
    void set_fixed_size(platform::PixelSize units);
    // Keeps this window above `owner`'s, as a dialog of it.
    void set_owner(Toplevel const& owner);
    // The first commit, with no buffer, which asks the compositor to configure the window.
    void map();
    // Passes on a click on the frame's close button, and what went wrong with the frame; call
    // once a round, after the display's events. The listener may destroy this toplevel from
    // within.
    platform::Outcome dispatch(std::string const& step);

    // Whether the program draws the frame (libdecor), not the compositor.
    bool draws_its_frame() const { return m_frame != nullptr; }

private:
    Toplevel(WaylandDisplay& display, wl_surface* surface, ToplevelListener& listener)
        : m_display(display), m_surface(surface), m_listener(listener) {}

    platform::Outcome decorate(FrameLibrary& library, std::string const& title,
                               std::string const& step);
    xdg_toplevel* xdg() const;

    static void on_configure(void* data, xdg_surface* surface, std::uint32_t serial);
    static void on_close(void* data, xdg_toplevel* toplevel);
    static void on_frame_configure(libdecor_frame* frame, libdecor_configuration* configuration,
                                   void* data);
    static void on_frame_close(libdecor_frame* frame, void* data);
    static void on_frame_commit(libdecor_frame* frame, void* data);

    WaylandDisplay& m_display;
    wl_surface* m_surface;
    ToplevelListener& m_listener;
    platform::PixelSize m_units; // the fixed size
    // Without libdecor: the shell's objects, and the compositor's frame where offered.
    Owned<xdg_surface> m_xdg_surface;
    Owned<xdg_toplevel> m_toplevel;
    Owned<zxdg_toplevel_decoration_v1> m_decoration;
    // With libdecor: its context and frame, which own the shell's objects.
    FrameLibrary* m_library = nullptr;
    libdecor* m_context = nullptr;
    libdecor_frame* m_frame = nullptr;
    bool m_close_due = false; // the frame's close button was clicked
};

} // namespace platform::wayland
