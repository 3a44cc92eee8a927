#pragma once

// The services the slideshow takes from the system it runs on. The core talks only to this
// interface; each backend (platform/x11, platform/win32) implements it with the native APIs,
// and the unit tests implement it with a fake clock. No native type appears here.

#include "platform/result.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

struct PixelPoint {
    int x = 0;
    int y = 0;
    bool operator==(PixelPoint const&) const = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(PixelSize const&) const = default;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool contains(PixelPoint point) const {
        return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
    }
    bool operator==(PixelRect const&) const = default;
};

// The common part of two rectangles; empty (all zero) when they do not meet.
constexpr PixelRect intersect(PixelRect a, PixelRect b) {
    int const left = std::max(a.x, b.x);
    int const top = std::max(a.y, b.y);
    int const right = std::min(a.x + a.width, b.x + b.width);
    int const bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Pictures and timers are numbered by frame, 1 to frame_count: the core and both backends
// take the range from here.
inline constexpr int frame_count = 16;
using PictureId = int;
using TimerId = int;

enum class Visibility { Hidden, Shown };
enum class InputState { Disabled, Enabled };
enum class InstanceTest { NoOtherInstance, AnotherInstanceRunning };

struct WindowSpec {
    std::string_view title;
    PixelRect client; // the client area, in screen pixels
    Rgb background;
    std::span<const std::uint8_t> icon; // the icon as an .ico file
};

// What the event loop delivers to the window, one event at a time. A failed Status stops the
// loop, which then returns that failure.
class WindowEvents {
public:
    virtual Status on_timer(TimerId) = 0;
    // The left button went down at `point`, in client pixels. Each press is told when it
    // happens, so that what it landed on is judged before any later tick changes the window.
    virtual Status on_press(PixelPoint point) = 0;
    // The left button, pressed in this window, came up at `point`, in client pixels; it may lie
    // outside the client area. Only a release whose press was told comes here.
    virtual Status on_release(PixelPoint point) = 0;
    // The window system asked the window to close.
    virtual Status on_close_request() = 0;
    // The window is now on a screen of another resolution, `dpi`, and the system has placed
    // its frame there. Its layout follows: the client area's size and the pictures' places.
    virtual Status on_dpi_change(int dpi) = 0;

protected:
    ~WindowEvents() = default;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Whether another process of this program, for this user, is running. The answer holds
    // for this process's whole life: a later start sees this one as running.
    virtual Result<InstanceTest> test_previous_instance() = 0;

    // The screen's resolution in dots per inch; twips per pixel is 1440 / dpi.
    virtual Result<int> screen_dpi() = 0;

    // Creates the one top-level window, not yet displayed and with no picture visible.
    virtual Status create_window(WindowSpec const& spec) = 0;

    // Decodes a JPEG picture into a hidden picture element with its top-left corner at
    // `origin` in client pixels; returns the picture's own size in pixels. Drawn one-to-one,
    // clipped to the client area.
    virtual Result<PixelSize> create_picture(PictureId id, std::span<const std::uint8_t> jpeg,
                                             PixelPoint origin) = 0;

    // Shows or hides a picture. A change marks the picture's rectangle for repainting; the
    // window repaints once, after the current event step.
    virtual Status set_picture_visibility(PictureId id, Visibility visibility) = 0;

    // Moves a picture's top-left corner to `origin` in client pixels. A visible picture is
    // repainted at its new place once, after the current event step.
    virtual Status move_picture(PictureId id, PixelPoint origin) = 0;

    // Gives the window's client area `size`, its top-left corner staying where it is on the
    // screen. The window repaints once, after the current event step.
    virtual Status resize_client_area(PixelSize size) = 0;

    // While disabled the window takes no mouse input.
    virtual Status set_window_input(InputState state) = 0;

    virtual Status show_window() = 0;

    // Destroys the window with its pictures and timers; the event loop then returns.
    virtual Status close_window() = 0;

    // An armed timer ticks each time its interval passes, until it is disarmed. Arming a
    // disarmed timer starts its countdown from zero; arming an armed one leaves its countdown
    // running. Disarming a disarmed timer changes nothing. Ticks never come early.
    virtual Status arm_timer(TimerId id, std::chrono::milliseconds interval) = 0;
    virtual Status disarm_timer(TimerId id) = 0;

    // Delivers events to `events` until the window is closed (success) or a step or the
    // platform fails (that failure). Sleeps while no event is due.
    virtual Status run_event_loop(WindowEvents& events) = 0;

    // The run-time error report: tells the user what failed. The caller then ends the process.
    virtual void report_error(Error const& error) = 0;
};

} // namespace platform
