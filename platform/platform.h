#pragma once

// The services the slideshow takes from the system it runs on. The core talks only to
// Platform; behind it a backend (platform/backend.h: platform/x11, platform/win32, and a fake
// with a fake clock in the unit tests) does the native work. Platform keeps the rules of the
// seam, the same for every backend. No native type appears here.

#include "platform/result.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

constexpr bool is_frame_number(int id) {
    return id >= 1 && id <= frame_count;
}

// The most pixels a picture may have: far more than a window shows, and few enough (256 MiB at
// 4 bytes a pixel) that a header claiming a huge picture cannot make a backend reserve
// gigabytes for data that is not there.
inline constexpr long long max_picture_pixels = 64LL * 1024 * 1024;

// The longest interval a timer may have, the most that every system's timers take.
inline constexpr std::chrono::milliseconds max_timer_interval{0x7FFFFFFF};

enum class Visibility { Hidden, Shown };
enum class InputState { Disabled, Enabled };
enum class InstanceTest { NoOtherInstance, AnotherInstanceRunning };

struct WindowSpec {
    std::string_view title;
    PixelRect client; // the client area, in screen pixels
    Rgb background;
    std::span<const std::uint8_t> icon; // the icon as an .ico file
};

// What the event loop delivers to the window, one event at a time. A failed Outcome stops the
// loop, which then returns that failure.
class WindowEvents {
public:
    virtual Outcome on_timer(TimerId) = 0;
    // The left button went down at `point`, in client pixels. Each press is told when it
    // happens, so that what it landed on is judged before any later tick changes the window.
    virtual Outcome on_press(PixelPoint point) = 0;
    // The left button, pressed in this window, came up at `point`, in client pixels; it may lie
    // outside the client area. Only a release whose press was told comes here.
    virtual Outcome on_release(PixelPoint point) = 0;
    // The window system asked the window to close.
    virtual Outcome on_close_request() = 0;
    // The window is now on a screen of another resolution, `dpi`, and the system has placed
    // its frame there. Its layout follows: the client area's size and the pictures' places.
    virtual Outcome on_dpi_change(int dpi) = 0;

protected:
    ~WindowEvents() = default;
};

class Backend;

// The order of the calls. The core makes them in this order: test_previous_instance,
// screen_dpi, create_window, then the window's timers, pictures and input, show_window and
// run_event_loop; report_error at any time. Before create_window only test_previous_instance,
// screen_dpi and report_error may be called: every other verb fails, with the reason "there is
// no window yet", the timers' too, which belong to the window. Once the window is closed (by
// close_window, or by the system), close_window, disarm_timer and run_event_loop succeed and
// do nothing, and the other verbs of the window, its pictures and timers fail with "the window
// is closed". There is one window in a platform's life: a second create_window fails.
//
// A verb given a picture or timer number outside 1 to frame_count fails so whatever the
// window's state: the number is checked first. A picture verb on a number that create_picture
// never made fails with "there is no such picture". Each of these failures names the verb's
// step below, numbered for pictures and timers ("showing picture 3", "arming timer 3"). This
// class checks all of it in front of the backend, which is called only for what passes, so
// that the same misuse fails alike on every platform.
class Platform final : private WindowEvents {
public:
    // The rules in front of `backend`, which outlives this.
    explicit Platform(Backend& backend) : m_backend(backend) {}
    Platform(Platform const&) = delete;
    Platform& operator=(Platform const&) = delete;

    // Whether another process of this program, for this user, is running. The answer holds
    // for this process's whole life: a later start sees this one as running, and a second call
    // gives the first answer. Valid before the window.
    Result<InstanceTest> test_previous_instance();

    // The screen's resolution in dots per inch; twips per pixel is 1440 / dpi. Valid before
    // the window.
    Result<int> screen_dpi();

    // Creates the one top-level window, not yet displayed, with no picture visible and taking
    // no mouse input. Step "creating the window".
    Outcome create_window(WindowSpec const& spec);

    // Decodes a JPEG picture into a hidden picture element with its top-left corner at
    // `origin` in client pixels; returns the picture's own size in pixels. Drawn one-to-one,
    // clipped to the client area. Data that is no JPEG picture, and a picture of more than
    // max_picture_pixels, fail here and make no picture; damage further into the data may
    // fail a later verb of the pictures instead, under this step. Making a picture again
    // replaces it, shown or hidden as it was. Step "decoding picture <id>".
    Result<PixelSize> create_picture(PictureId id, std::span<const std::uint8_t> jpeg,
                                     PixelPoint origin);

    // Shows or hides a picture. A change marks the picture's rectangle for repainting; the
    // window repaints once, after the current event step. Step "showing picture <id>" or
    // "hiding picture <id>".
    Outcome set_picture_visibility(PictureId id, Visibility visibility);

    // Moves a picture's top-left corner to `origin` in client pixels. A visible picture is
    // repainted at its new place once, after the current event step. Step "moving picture
    // <id>".
    Outcome move_picture(PictureId id, PixelPoint origin);

    // Gives the window's client area `size`, its top-left corner staying where it is on the
    // screen. The window repaints once, after the current event step. Step "resizing the
    // window".
    Outcome resize_client_area(PixelSize size);

    // While disabled the window takes no mouse input: no press is told, and no release of a
    // press made before. Step "enabling the window" or "disabling the window".
    Outcome set_window_input(InputState state);

    // Step "showing the window".
    Outcome show_window();

    // Destroys the window with its pictures and timers; the event loop then returns. Step
    // "closing the window".
    Outcome close_window();

    // An armed timer ticks each time its interval passes, until it is disarmed. Arming a
    // disarmed timer starts its countdown from zero; arming an armed one leaves its countdown
    // running. Disarming a disarmed timer changes nothing. Ticks never come early. The
    // interval is 1 ms to max_timer_interval. Steps "arming timer <id>", "disarming timer
    // <id>".
    Outcome arm_timer(TimerId id, std::chrono::milliseconds interval);
    Outcome disarm_timer(TimerId id);

    // Delivers events to `events` until the window is closed (success) or a step or the
    // platform fails (that failure). Sleeps while no event is due. Step "running the event
    // loop".
    Outcome run_event_loop(WindowEvents& events);

    // The run-time error report: tells the user what failed. The caller then ends the process.
    // Valid at any time.
    void report_error(Error const& error);

private:
    // Where the one window is in its life.
    enum class WindowStage { NotMade, Open, Closed };

    // `step` needs the window, made and not yet closed.
    Outcome check_window_open(std::string const& step) const;
    // `step`, on picture or timer number `id` of the open window: the number is checked first.
    Outcome check_frame_verb(std::string const& step, int id) const;
    // `step`, on a picture of the open window that create_picture made.
    Outcome check_picture_verb(std::string const& step, PictureId id) const;
    bool& made(PictureId id) { return m_pictures_made[static_cast<std::size_t>(id - 1)]; }
    // The backend's window is gone, whoever destroyed it.
    void window_destroyed();

    // The events of the backend's loop, passed on to the core's: a press only while the
    // window takes input, a release only after a press passed on.
    Outcome on_timer(TimerId id) override;
    Outcome on_press(PixelPoint point) override;
    Outcome on_release(PixelPoint point) override;
    Outcome on_close_request() override;
    Outcome on_dpi_change(int dpi) override;

    Backend& m_backend;
    std::optional<InstanceTest> m_instance; // the first answer, given again
    WindowStage m_stage = WindowStage::NotMade;
    std::array<bool, frame_count> m_pictures_made{};
    InputState m_input = InputState::Disabled;
    bool m_press_passed_on = false;   // a press went to the core and its release has not
    WindowEvents* m_events = nullptr; // the core's, while run_event_loop runs
};

} // namespace platform
