#pragma once

// What a backend implements: the native work behind each verb of platform::Platform, whose
// contract (platform/platform.h) says what the verb does. The rules of the seam are not here:
// the Platform in front of every backend keeps them and calls a backend only as they allow.
// So a backend's verb is called in the order of the calls, on a picture or timer number of 1
// to frame_count, with the window made and not gone, a picture verb on a picture the backend
// has made, and an interval of 1 ms to max_timer_interval; test_previous_instance and
// create_window succeed at most once. Each verb is handed its step, for the Errors of its
// native failures.

#include "platform/platform.h"

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class Backend {
public:
    virtual ~Backend() = default;

    // Whether another process of this program, for this user, is running; this process then
    // holds its part of the test for its whole life.
    virtual Result<InstanceTest> test_previous_instance() = 0;
    virtual Result<int> screen_dpi() = 0;
    // Makes the window, hidden. Calls `destroyed` once the window is gone, with its pictures
    // and timers, whoever destroyed it: close_window, the system or another program, or the
    // backend itself after a failure; never from the backend's destructor.
    virtual Outcome create_window(WindowSpec const& spec, std::function<void()> destroyed,
                                  std::string const& step) = 0;
    virtual Result<PixelSize> create_picture(PictureId id, std::span<const std::uint8_t> jpeg,
                                             PixelPoint origin, std::string const& step) = 0;
    virtual Outcome set_picture_visibility(PictureId id, Visibility visibility,
                                           std::string const& step) = 0;
    virtual Outcome move_picture(PictureId id, PixelPoint origin, std::string const& step) = 0;
    virtual Outcome resize_client_area(PixelSize size, std::string const& step) = 0;
    virtual Outcome set_window_input(InputState state, std::string const& step) = 0;
    virtual Outcome show_window(std::string const& step) = 0;
    virtual Outcome close_window(std::string const& step) = 0;
    virtual Outcome arm_timer(TimerId id, std::chrono::milliseconds interval,
                              std::string const& step) = 0;
    virtual Outcome disarm_timer(TimerId id, std::string const& step) = 0;
    // Delivers events until the window is gone. Every press and release of the left button
    // may go to `events`: the Platform passes on a press only while the window takes input,
    // and a release only after a press it passed on.
    virtual Outcome run_event_loop(WindowEvents& events, std::string const& step) = 0;
    virtual void report_error(Error const& error) = 0;
};

// A step about one picture or timer: numbered("showing picture", 3) is "showing picture 3".
inline std::string numbered(std::string_view step, int id) {
    return std::string(step) + " " + std::to_string(id);
}

// `step` fails for a picture whose header claims more than max_picture_pixels: every backend's
// decoder checks this before it reserves memory for the pixels.
inline Outcome check_picture_size(std::string const& step, long long width, long long height) {
    if (width * height <= max_picture_pixels)
        return Outcome::ok();
    return Error{step, "its header claims " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels, more than the 64 megapixels a picture may have"};
}

} // namespace platform
