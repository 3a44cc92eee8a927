#pragma once

// The checks every backend makes before a verb of the seam does its work, and the errors a
// misuse gets, worded once: the same misuse fails with the same step and reason on every
// platform (see the order of the calls in platform/platform.h).

#include "platform/platform.h"

#include <string>
#include <string_view>
#include <utility>

namespace platform {

// A step about one picture or timer: numbered("showing picture", 3) is "showing picture 3".
inline std::string numbered(std::string_view step, int id) {
    return std::string(step) + " " + std::to_string(id);
}

// Where a platform's one window is in its life.
enum class WindowStage { NotMade, Open, Closed };

// `step`, on picture or timer number `id`, fails unless the number is 1 to frame_count.
inline Outcome check_frame_number(std::string const& step, int id) {
    if (is_frame_number(id))
        return Outcome::ok();
    return Error{step, "the number is outside 1 to " + std::to_string(frame_count)};
}

// `step` needs the window, made and not yet closed.
inline Outcome check_window_open(std::string const& step, WindowStage stage) {
    switch (stage) {
    case WindowStage::NotMade:
        return Error{step, "there is no window yet"};
    case WindowStage::Closed:
        return Error{step, "the window is closed"};
    case WindowStage::Open:
        break;
    }
    return Outcome::ok();
}

// `step`, on picture or timer number `id` of the open window: the number is checked first.
inline Outcome check_frame_verb(std::string const& step, int id, WindowStage stage) {
    if (auto status = check_frame_number(step, id); !status)
        return status;
    return check_window_open(step, stage);
}

// The platform has one window in its life: a second create_window fails.
inline Outcome check_window_not_made(WindowStage stage) {
    if (stage == WindowStage::NotMade)
        return Outcome::ok();
    return Error{"creating the window", "the program has made its window already"};
}

inline Outcome check_timer_interval(std::string const& step, std::chrono::milliseconds interval) {
    if (interval >= std::chrono::milliseconds{1} && interval <= max_timer_interval)
        return Outcome::ok();
    return Error{step, "the interval " + std::to_string(interval.count()) +
                           " ms is outside 1 ms to " + std::to_string(max_timer_interval.count()) +
                           " ms"};
}

// `step` fails for a picture whose header claims more than max_picture_pixels.
inline Outcome check_picture_size(std::string const& step, long long width, long long height) {
    if (width * height <= max_picture_pixels)
        return Outcome::ok();
    return Error{step, "its header claims " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels, more than the 64 megapixels a picture may have"};
}

// A picture verb on a number that create_picture never made.
inline Error no_such_picture(std::string step) {
    return Error{std::move(step), "there is no such picture"};
}

inline std::string visibility_step(PictureId id, Visibility visibility) {
    return numbered(visibility == Visibility::Shown ? "showing picture" : "hiding picture", id);
}

inline std::string window_input_step(InputState state) {
    return state == InputState::Enabled ? "enabling the window" : "disabling the window";
}

} // namespace platform
