/*
 * Stands in for the whole platform in memory and enforces its rules itself. A call is logged, then
 * checked for a scripted refusal, then, where it depends on them, for a valid id and an existing
 * window or picture, and only after that changes state. advance drives the fake clock: it delivers
 * scheduled events and timer ticks in time order to the window's handlers and records the screen
 * after each successful step. Presses and releases pass through an input filter that depends on
 * set_window_input. A window must be created and shown before run_event_loop will start.
 */
#include "fake_platform.h"

#include "slideshow/picture_set.h"

#include <algorithm>
#include <utility>

namespace fake {

using platform::Error;
using platform::Outcome;
using platform::PixelPoint;

// Gives each picture a decoded size up front, which create_picture relies on when it dereferences
// the size.
FakePlatform::FakePlatform() {
    for (int id = 1; id <= platform::frame_count; ++id)
        m_pictures[idx(id)].decoded_size =
            slideshow::stored_picture_size(slideshow::picture_layout[idx(id)]);
}

void FakePlatform::set_decoded_size(platform::PictureId id, platform::PixelSize size) {
    m_pictures[idx(id)].decoded_size = size;
}

// Press before release matters: entries with the same time come out of the multimap in the order
// they went in.
void FakePlatform::schedule_click(Milliseconds at, PixelPoint press, PixelPoint release) {
    schedule_press(at, press);
    schedule_release(at, release);
}

void FakePlatform::schedule_press(Milliseconds at, PixelPoint point) {
    m_scheduled.emplace(at, ScheduledEvent{EventKind::Press, point});
}

void FakePlatform::schedule_release(Milliseconds at, PixelPoint point) {
    m_scheduled.emplace(at, ScheduledEvent{EventKind::Release, point});
}

void FakePlatform::schedule_close_request(Milliseconds at) {
    m_scheduled.emplace(at, ScheduledEvent{EventKind::CloseRequest, {}});
}

void FakePlatform::schedule_dpi_change(Milliseconds at, int dpi) {
    m_scheduled.emplace(at, ScheduledEvent{EventKind::DpiChange, {}, dpi});
}

// Each kind of call has its own count, which goes up even when the call then throws or is refused.
// A refusal set for the third call therefore hits that one alone, and calls made before it was set
// count as well.
std::optional<Error> FakePlatform::take_refusal(Call kind, std::string const& what) {
    int const count = ++m_call_counts[kind];
    // Looked up first, so a throw hides a refusal set for the same call.
    if (auto thrown = m_throws.find(kind); thrown != m_throws.end() && thrown->second.nth == count)
        thrown->second.raise();
    auto refusal = m_refusals.find(kind);
    if (refusal == m_refusals.end() || refusal->second != count)
        return std::nullopt;
    return Error{what, "refused by the fake platform"};
}

// Must run before an id is used as an array index. Callers do this after take_refusal, so a
// scripted refusal wins over the error for a bad id.
Outcome FakePlatform::check_id(int id, char const* what) const {
    if (!platform::is_frame_number(id))
        return Error{what, "no such id " + std::to_string(id)};
    return Outcome::ok();
}

// Reports the flags set by set_picture_visibility. Closing the window doesn't clear them, so after
// a close this still lists the pictures that were visible last.
std::vector<int> FakePlatform::visible_pictures() const {
    std::vector<int> visible;
    for (int id = 1; id <= platform::frame_count; ++id) {
        if (m_pictures[idx(id)].visible)
            visible.push_back(id);
    }
    return visible;
}

std::vector<int> FakePlatform::armed_timers() const {
    std::vector<int> armed;
    for (int id = 1; id <= platform::frame_count; ++id) {
        if (m_timers[idx(id)].armed)
            armed.push_back(id);
    }
    return armed;
}

// Like a real window, the screen only changes when the shown window paints after a step.
void FakePlatform::record_screen() {
    if (!m_window_shown || m_window_closed)
        return;
    auto visible = visible_pictures();
    // Steps that leave the same pictures visible add no entry, so each entry's time is when a new
    // set first appeared.
    if (m_screen_changes.empty() || m_screen_changes.back().visible_pictures != visible)
        m_screen_changes.push_back({m_now, std::move(visible)});
}

platform::Result<platform::InstanceTest> FakePlatform::test_previous_instance() {
    m_log.emplace_back("test previous instance");
    if (auto refusal = take_refusal(Call::TestPreviousInstance, "testing for another instance"))
        return *refusal;
    return m_another_instance ? platform::InstanceTest::AnotherInstanceRunning
                              : platform::InstanceTest::NoOtherInstance;
}

platform::Result<int> FakePlatform::screen_dpi() {
    m_log.emplace_back("screen dpi");
    if (auto refusal = take_refusal(Call::ScreenDpi, "reading the screen's resolution"))
        return *refusal;
    return m_dpi;
}

Outcome FakePlatform::create_window(platform::WindowSpec const& spec) {
    m_log.emplace_back("create window");
    if (auto refusal = take_refusal(Call::CreateWindow, "creating the window"))
        return *refusal;
    // close_window leaves m_window_created set, so a second window is refused even after the first
    // has closed.
    if (m_window_created)
        return Error{"creating the window", "a window exists already"};
    m_spec = spec;
    m_client_size = {spec.client.width, spec.client.height};
    m_window_created = true;
    return Outcome::ok();
}

platform::Result<platform::PixelSize>
FakePlatform::create_picture(platform::PictureId id, std::span<const std::uint8_t> jpeg,
                             PixelPoint origin) {
    m_log.push_back("create picture " + std::to_string(id));
    std::string const what = "decoding picture " + std::to_string(id);
    if (auto refusal = take_refusal(Call::CreatePicture, what))
        return *refusal;
    if (auto status = check_id(id, what.c_str()); !status)
        return status.error();
    // A picture needs a window to belong to. It is marked as created only past this point, and
    // until then it can be neither shown nor moved.
    if (!m_window_created || jpeg.empty())
        return Error{what, "no window or no bytes"};
    Picture& picture = m_pictures[idx(id)];
    picture.created = true;
    picture.origin = origin;
    // Moves the clock on only for a picture that decoded, so refused calls cost no time.
    m_now += m_decode_duration;
    return *picture.decoded_size;
}

Outcome FakePlatform::set_picture_visibility(platform::PictureId id,
                                             platform::Visibility visibility) {
    bool const visible = visibility == platform::Visibility::Shown;
    m_log.push_back((visible ? "show picture " : "hide picture ") + std::to_string(id));
    std::string const what = "changing picture " + std::to_string(id);
    if (auto refusal = take_refusal(Call::SetPictureVisibility, what))
        return *refusal;
    if (auto status = check_id(id, what.c_str()); !status)
        return status;
    // A picture can't change once its window has closed, although its created flag stays set.
    if (!m_pictures[idx(id)].created || m_window_closed)
        return Error{what, "no such picture"};
    m_pictures[idx(id)].visible = visible;
    return Outcome::ok();
}

Outcome FakePlatform::move_picture(platform::PictureId id, PixelPoint origin) {
    m_log.push_back("move picture " + std::to_string(id) + " to " + std::to_string(origin.x) + "," +
                    std::to_string(origin.y));
    std::string const what = "moving picture " + std::to_string(id);
    if (auto refusal = take_refusal(Call::MovePicture, what))
        return *refusal;
    if (auto status = check_id(id, what.c_str()); !status)
        return status;
    if (!m_pictures[idx(id)].created || m_window_closed)
        return Error{what, "no such picture"};
    m_pictures[idx(id)].origin = origin;
    return Outcome::ok();
}

Outcome FakePlatform::resize_client_area(platform::PixelSize size) {
    m_log.push_back("resize client area to " + std::to_string(size.width) + "x" +
                    std::to_string(size.height));
    if (auto refusal = take_refusal(Call::ResizeClientArea, "resizing the window"))
        return *refusal;
    if (!m_window_created || m_window_closed)
        return Error{"resizing the window", "no window"};
    m_client_size = size;
    return Outcome::ok();
}

Outcome FakePlatform::set_window_input(platform::InputState state) {
    m_log.emplace_back(state == platform::InputState::Enabled ? "enable input" : "disable input");
    if (auto refusal = take_refusal(Call::SetWindowInput, "enabling the window"))
        return *refusal;
    // Takes effect on delivery: advance reads this state when a press or release comes due, not
    // when it was scheduled.
    m_input = state;
    return Outcome::ok();
}

Outcome FakePlatform::show_window() {
    m_log.emplace_back("show window");
    if (auto refusal = take_refusal(Call::ShowWindow, "showing the window"))
        return *refusal;
    if (!m_window_created || m_window_closed)
        return Error{"showing the window", "no window"};
    // Set before record_screen, which does nothing while the window isn't shown. This records the
    // first picture set at the moment of showing.
    m_window_shown = true;
    record_screen();
    return Outcome::ok();
}

Outcome FakePlatform::close_window() {
    m_log.emplace_back("close window");
    if (auto refusal = take_refusal(Call::CloseWindow, "closing the window"))
        return *refusal;
    if (!m_window_created || m_window_closed)
        return Error{"closing the window", "no window"};
    // Ends the loop in advance once the handler that closed the window returns. The timers are
    // disarmed with it, so armed_timers is empty afterwards.
    m_window_closed = true;
    for (Timer& timer : m_timers)
        timer.armed = false;
    return Outcome::ok();
}

Outcome FakePlatform::arm_timer(platform::TimerId id, Milliseconds interval) {
    m_log.push_back("arm " + std::to_string(id));
    std::string const what = "arming timer " + std::to_string(id);
    if (auto refusal = take_refusal(Call::ArmTimer, what))
        return *refusal;
    if (auto status = check_id(id, what.c_str()); !status)
        return status;
    if (!m_window_created || m_window_closed)
        return Error{what, "no window"};
    Timer& timer = m_timers[idx(id)];
    // A timer already running keeps its deadline and interval. Armed at 1000 for 8000 ms, it stays
    // due at 9000 whatever a second call asks for.
    if (!timer.armed) {
        timer = {true, m_now + interval, interval};
    }
    return Outcome::ok();
}

// Needs a valid id but no open window, and disarming an idle timer succeeds.
Outcome FakePlatform::disarm_timer(platform::TimerId id) {
    m_log.push_back("disarm " + std::to_string(id));
    std::string const what = "disarming timer " + std::to_string(id);
    if (auto refusal = take_refusal(Call::DisarmTimer, what))
        return *refusal;
    if (auto status = check_id(id, what.c_str()); !status)
        return status;
    m_timers[idx(id)].armed = false;
    return Outcome::ok();
}

// Returns a handler's failure at once, with the clock at the failed step. If the window closes,
// the clock likewise stays at the closing event and later events remain in the schedule.
Outcome FakePlatform::advance(platform::WindowEvents& events, Milliseconds until) {
    while (!m_window_closed) {
        // The earliest armed timer (lowest id on a tie) and the earliest scheduled event.
        int due_timer = 0;
        for (int id = 1; id <= platform::frame_count; ++id) {
            Timer const& timer = m_timers[idx(id)];
            if (timer.armed &&
                (due_timer == 0 || timer.deadline < m_timers[idx(due_timer)].deadline))
                due_timer = id;
        }
        // Empty when no timer is armed. A pending delay shifts only the timer already chosen as
        // earliest.
        auto const timer_at = due_timer == 0 ? std::optional<Milliseconds>{}
                                             : m_timers[idx(due_timer)].deadline +
                                                   m_next_tick_delay.value_or(Milliseconds{0});
        auto const event = m_scheduled.begin();
        // An event due at the same time as a tick is delivered first.
        bool const event_first =
            event != m_scheduled.end() && (!timer_at || event->first <= *timer_at);
        Milliseconds const next = event_first ? event->first : timer_at.value_or(until);
        // Something due exactly at `until` is still delivered. When neither an event nor a timer
        // is left, the clock simply jumps to `until`.
        if (next > until || (!event_first && !timer_at)) {
            m_now = until;
            return Outcome::ok();
        }
        m_now = next;
        Outcome status;
        if (event_first) {
            // The entry is copied and erased before the handler is called, so the handler works on
            // a schedule that no longer holds it.
            ScheduledEvent const scheduled = event->second;
            m_scheduled.erase(event);
            bool const input = m_input == platform::InputState::Enabled;
            switch (scheduled.kind) {
            case EventKind::Press:
                // A press on a disabled window is not just withheld but forgotten: its release is
                // dropped even if input has been enabled in between.
                m_pressed = input;
                if (input)
                    status = events.on_press(scheduled.point);
                break;
            case EventKind::Release:
                // The exchange comes first so that a release always uses up the press, even with
                // input disabled. A second release, or one with no press before it, finds false
                // and never reaches the handler.
                if (std::exchange(m_pressed, false) && input)
                    status = events.on_release(scheduled.point);
                break;
            // Close requests and DPI changes don't depend on the input state.
            case EventKind::CloseRequest:
                status = events.on_close_request();
                break;
            case EventKind::DpiChange:
                status = events.on_dpi_change(scheduled.dpi);
                break;
            }
        } else {
            // Cleared here, so the ticks after this one are on time.
            m_next_tick_delay.reset();
            Timer& timer = m_timers[idx(due_timer)];
            // The next deadline runs from the handling time, not the missed one: 500 ms late on a
            // 4000 ms interval puts the next tick at 8500, not 8000. The handler comes after, so
            // its own disarm stands.
            timer.deadline = m_now + timer.interval;
            status = events.on_timer(due_timer);
        }
        if (!status)
            return status;
        record_screen();
    }
    return Outcome::ok();
}

Outcome FakePlatform::run_event_loop(platform::WindowEvents& events) {
    m_log.emplace_back("run event loop");
    if (auto refusal = take_refusal(Call::RunEventLoop, "waiting for events"))
        return *refusal;
    // Passes only after a successful show_window. If the window has been closed since, advance
    // returns success without delivering anything.
    if (!m_window_shown)
        return Error{"waiting for events", "the window is not shown"};
    // The default of one hour on the fake clock bounds a run in which nothing closes the window.
    return advance(events, m_loop_end.value_or(std::chrono::hours{1}));
}

} // namespace fake
