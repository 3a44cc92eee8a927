/*
 * Stands between the core and a backend in both directions. Going down, a verb names its step,
 * passes the checks and only then reaches the backend. Coming up, the backend's loop delivers
 * events to this object, which filters presses and releases and hands the rest straight to the
 * core's WindowEvents. The shared state is m_stage, which moves from NotMade to Open to Closed and
 * never back, the record of pictures made, and the two input flags.
 */
#include "platform/platform.h"

#include "platform/backend.h"

#include <utility>

namespace platform {

namespace {

// `step`, on picture or timer number `id`, fails unless the number is 1 to frame_count.
Outcome check_frame_number(std::string const& step, int id) {
    if (is_frame_number(id))
        return Outcome::ok();
    return Error{step, "the number is outside 1 to " + std::to_string(frame_count)};
}

Outcome check_timer_interval(std::string const& step, std::chrono::milliseconds interval) {
    if (interval >= std::chrono::milliseconds{1} && interval <= max_timer_interval)
        return Outcome::ok();
    return Error{step, "the interval " + std::to_string(interval.count()) +
                           " ms is outside 1 ms to " + std::to_string(max_timer_interval.count()) +
                           " ms"};
}

} // namespace

Outcome Platform::check_window_open(std::string const& step) const {
    switch (m_stage) {
    case WindowStage::NotMade:
        return Error{step, "there is no window yet"};
    case WindowStage::Closed:
        return Error{step, "the window is closed"};
    case WindowStage::Open:
        break;
    }
    return Outcome::ok();
}

Outcome Platform::check_frame_verb(std::string const& step, int id) const {
    if (auto outcome = check_frame_number(step, id); !outcome)
        return outcome;
    return check_window_open(step);
}

Outcome Platform::check_picture_verb(std::string const& step, PictureId id) const {
    if (auto outcome = check_frame_verb(step, id); !outcome)
        return outcome;
    // The number has passed check_frame_verb by now, so id - 1 is a valid index.
    if (!m_pictures_made[static_cast<std::size_t>(id - 1)])
        return Error{step, "there is no such picture"};
    return Outcome::ok();
}

Result<InstanceTest> Platform::test_previous_instance() {
    // Only a successful answer is kept; after a failure the next call asks the backend again.
    if (!m_instance) {
        auto answer = m_backend.test_previous_instance();
        if (!answer)
            return answer;
        m_instance = *answer;
    }
    return *m_instance;
}

Result<int> Platform::screen_dpi() {
    return m_backend.screen_dpi();
}

Outcome Platform::create_window(WindowSpec const& spec) {
    std::string const step = "creating the window";
    if (m_stage != WindowStage::NotMade)
        return Error{step, "the program has made its window already"};
    // The callback holds this object's address and may run during the call itself, so the backend
    // must not use it after this object is gone. If creation fails without the callback running,
    // the stage stays NotMade and another attempt is allowed.
    auto outcome = m_backend.create_window(spec, [this] { window_destroyed(); }, step);
    // A window the system destroyed while it was being made is closed already.
    if (outcome && m_stage == WindowStage::NotMade)
        m_stage = WindowStage::Open;
    return outcome;
}

Result<PixelSize> Platform::create_picture(PictureId id, std::span<const std::uint8_t> jpeg,
                                           PixelPoint origin) {
    std::string const step = numbered("decoding picture", id);
    if (auto outcome = check_frame_verb(step, id); !outcome)
        return outcome.error();
    auto size = m_backend.create_picture(id, jpeg, origin, step);
    // If the window was destroyed during the call, window_destroyed has cleared the record, and it
    // must stay clear. A failed call leaves the flag alone, so a picture made earlier still counts
    // as made.
    if (size && m_stage == WindowStage::Open)
        made(id) = true;
    return size;
}

Outcome Platform::set_picture_visibility(PictureId id, Visibility visibility) {
    std::string const step =
        numbered(visibility == Visibility::Shown ? "showing picture" : "hiding picture", id);
    if (auto outcome = check_picture_verb(step, id); !outcome)
        return outcome;
    return m_backend.set_picture_visibility(id, visibility, step);
}

Outcome Platform::move_picture(PictureId id, PixelPoint origin) {
    std::string const step = numbered("moving picture", id);
    if (auto outcome = check_picture_verb(step, id); !outcome)
        return outcome;
    return m_backend.move_picture(id, origin, step);
}

Outcome Platform::resize_client_area(PixelSize size) {
    std::string const step = "resizing the window";
    if (auto outcome = check_window_open(step); !outcome)
        return outcome;
    return m_backend.resize_client_area(size, step);
}

Outcome Platform::set_window_input(InputState state) {
    std::string const step =
        state == InputState::Enabled ? "enabling the window" : "disabling the window";
    if (auto outcome = check_window_open(step); !outcome)
        return outcome;
    // The state is recorded only after the backend accepts it, so a failure leaves the press
    // filter as it was.
    if (auto outcome = m_backend.set_window_input(state, step); !outcome)
        return outcome;
    m_input = state;
    // Forgetting the press drops its release even if input is enabled again first: press, disable,
    // enable, release tells the core only of the press.
    if (state == InputState::Disabled)
        m_press_passed_on = false;
    return Outcome::ok();
}

Outcome Platform::show_window() {
    std::string const step = "showing the window";
    if (auto outcome = check_window_open(step); !outcome)
        return outcome;
    return m_backend.show_window(step);
}

Outcome Platform::close_window() {
    // This comes before check_window_open, which would turn a repeated close into an error.
    if (m_stage == WindowStage::Closed)
        return Outcome::ok();
    std::string const step = "closing the window";
    if (auto outcome = check_window_open(step); !outcome)
        return outcome;
    if (auto outcome = m_backend.close_window(step); !outcome)
        return outcome;
    // Running this twice leaves the same state, so it does no harm if the backend's callback has
    // run already.
    window_destroyed();
    return Outcome::ok();
}

Outcome Platform::arm_timer(TimerId id, std::chrono::milliseconds interval) {
    std::string const step = numbered("arming timer", id);
    if (auto outcome = check_frame_verb(step, id); !outcome)
        return outcome;
    if (auto outcome = check_timer_interval(step, interval); !outcome)
        return outcome;
    return m_backend.arm_timer(id, interval, step);
}

Outcome Platform::disarm_timer(TimerId id) {
    std::string const step = numbered("disarming timer", id);
    // Only the number is checked at first, since check_frame_verb would also refuse a closed
    // window. Disarming timer 17 therefore fails even after closing, while timer 3 succeeds.
    if (auto outcome = check_frame_number(step, id); !outcome)
        return outcome;
    if (m_stage == WindowStage::Closed) // its timers went with it
        return Outcome::ok();
    if (auto outcome = check_window_open(step); !outcome)
        return outcome;
    return m_backend.disarm_timer(id, step);
}

Outcome Platform::run_event_loop(WindowEvents& events) {
    if (m_stage == WindowStage::Closed)
        return Outcome::ok();
    std::string const step = "running the event loop";
    if (auto outcome = check_window_open(step); !outcome)
        return outcome;
    // The event handlers use m_events without a null test, so the backend may deliver events only
    // while its run_event_loop is running.
    m_events = &events;
    auto outcome = m_backend.run_event_loop(*this, step);
    m_events = nullptr;
    return outcome;
}

void Platform::report_error(Error const& error) {
    m_backend.report_error(error);
}

// Reached from the backend's callback and from close_window. It leaves m_input alone, because
// on_press tests the stage as well.
void Platform::window_destroyed() {
    m_stage = WindowStage::Closed;
    m_pictures_made = {};
    m_press_passed_on = false;
}

Outcome Platform::on_timer(TimerId id) {
    return m_events->on_timer(id);
}

Outcome Platform::on_press(PixelPoint point) {
    // An ignored press returns success, since a failed Outcome would stop the loop.
    if (m_input != InputState::Enabled || m_stage != WindowStage::Open)
        return Outcome::ok();
    // Set before the core is told, because its handler may disable input or close the window,
    // which clears the flag; setting it afterwards would undo that.
    m_press_passed_on = true;
    return m_events->on_press(point);
}

Outcome Platform::on_release(PixelPoint point) {
    // The exchange uses up the press, so a second release is dropped. Input need not be tested
    // here, as disabling it has already cleared the flag.
    if (!std::exchange(m_press_passed_on, false))
        return Outcome::ok();
    return m_events->on_release(point);
}

// Passing the request on closes nothing: the stage stays Open unless the core calls close_window.
Outcome Platform::on_close_request() {
    return m_events->on_close_request();
}

Outcome Platform::on_dpi_change(int dpi) {
    return m_events->on_dpi_change(dpi);
}

} // namespace platform
