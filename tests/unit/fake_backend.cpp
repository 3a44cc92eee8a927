/*
 * Plays the native side of the platform seam in memory, on a clock that moves only when a picture
 * is decoded or advance runs. A backend call is first logged, then passed to take_refusal, and
 * only then changes the window, picture or timer state, so a refused call shows in the log but has
 * no other effect. advance picks the next tick or scheduled event, hands it to the window's
 * handlers and then lets record_screen copy the placements to what counts as painted. Closing and
 * outside destruction both end in forget_window, which also stops the loop.
 */
#include "fake_backend.h"

#include "slideshow/picture_set.h"

#include <algorithm>
#include <utility>

namespace fake {

using platform::Error;
using platform::Outcome;
using platform::PixelPoint;

// Every picture starts with the stored size from the layout table; set_decoded_size replaces it
// for a test that needs a different decoding result.
FakeBackend::FakeBackend() {
    for (int id = 1; id <= platform::frame_count; ++id)
        m_decoded_sizes[idx(id)] =
            slideshow::stored_picture_size(slideshow::picture_layout[idx(id)]);
}

void FakeBackend::set_decoded_size(platform::PictureId id, platform::PixelSize size) {
    m_decoded_sizes[idx(id)] = size;
}

// Both events may share one time. The multimap keeps equal keys in the order they were added, so
// the press must be scheduled first to be delivered first.
void FakeBackend::schedule_click(Milliseconds at, PixelPoint press, PixelPoint release) {
    schedule_press(at, press);
    schedule_release(at, release);
}

void FakeBackend::schedule_press(Milliseconds at, PixelPoint point) {
    m_scheduled.emplace(at, ScheduledEvent{EventKind::Press, point});
}

void FakeBackend::schedule_release(Milliseconds at, PixelPoint point) {
    m_scheduled.emplace(at, ScheduledEvent{EventKind::Release, point});
}

void FakeBackend::schedule_close_request(Milliseconds at) {
    m_scheduled.emplace(at, ScheduledEvent{EventKind::CloseRequest, {}});
}

void FakeBackend::schedule_dpi_change(Milliseconds at, int dpi) {
    m_scheduled.emplace(at, ScheduledEvent{EventKind::DpiChange, {}, dpi});
}

// Bypasses take_refusal: this is no call from the core, so it can't be refused and doesn't add to
// the CloseWindow count.
void FakeBackend::destroy_window() {
    m_log.emplace_back("system destroys window");
    forget_window();
}

std::optional<Error> FakeBackend::take_refusal(Call kind, std::string const& step) {
    // Counted before either lookup, so calls that throw or are refused count too. With
    // refuse(Call::ArmTimer, 2) the first arm passes, the second fails and the third passes again.
    int const count = ++m_call_counts[kind];
    // A throw is looked up before a refusal and wins if both are set for the same call.
    if (auto thrown = m_throws.find(kind); thrown != m_throws.end() && thrown->second.nth == count)
        thrown->second.raise();
    auto refusal = m_refusals.find(kind);
    if (refusal == m_refusals.end() || refusal->second != count)
        return std::nullopt;
    return Error{step, "refused by the fake backend"};
}

std::vector<int> FakeBackend::visible_pictures() const {
    std::vector<int> visible;
    for (platform::PictureArea const& picture : m_placements.visible_pictures())
        visible.push_back(picture.picture);
    return visible;
}

std::vector<int> FakeBackend::armed_timers() const {
    std::vector<int> armed;
    for (int id = 1; id <= platform::frame_count; ++id) {
        if (m_timers[idx(id)].armed)
            armed.push_back(id);
    }
    return armed;
}

// Reads the last painted pictures, not m_placements, which may already hold changes from a step
// that hasn't been painted yet.
bool FakeBackend::picture_on_screen_at(PixelPoint point) const {
    return std::ranges::any_of(m_on_screen, [point](platform::PictureArea const& picture) {
        return picture.rect.contains(point);
    });
}

// Like a real window, the screen only changes when the shown window paints after a step.
void FakeBackend::record_screen() {
    if (!m_window_shown || m_window_closed)
        return;
    m_on_screen = m_placements.visible_pictures();
    auto visible = visible_pictures();
    // Only a different set of visible pictures adds an entry. Moving a visible picture updates
    // m_on_screen but leaves the change list as it was.
    if (m_screen_changes.empty() || m_screen_changes.back().visible_pictures != visible)
        m_screen_changes.push_back({m_now, std::move(visible)});
}

// The window goes with its pictures and timers.
void FakeBackend::forget_window() {
    m_window_closed = true;
    m_on_screen.clear();
    m_placements = {};
    for (Timer& timer : m_timers)
        timer.armed = false;
    // The callback is taken out of the member before it runs, so it runs at most once, even if it
    // leads back here. It runs last, when the window already counts as closed and its timers are
    // disarmed.
    if (auto destroyed = std::exchange(m_destroyed, nullptr))
        destroyed();
}

platform::Result<platform::InstanceTest> FakeBackend::test_previous_instance() {
    m_log.emplace_back("test previous instance");
    if (auto refusal = take_refusal(Call::TestPreviousInstance, "testing for another instance"))
        return *refusal;
    return m_another_instance ? platform::InstanceTest::AnotherInstanceRunning
                              : platform::InstanceTest::NoOtherInstance;
}

platform::Result<int> FakeBackend::screen_dpi() {
    m_log.emplace_back("screen dpi");
    if (auto refusal = take_refusal(Call::ScreenDpi, "reading the screen's resolution"))
        return *refusal;
    return m_dpi;
}

Outcome FakeBackend::create_window(platform::WindowSpec const& spec,
                                   std::function<void()> destroyed, std::string const& step) {
    m_log.emplace_back("create window");
    if (auto refusal = take_refusal(Call::CreateWindow, step))
        return *refusal;
    m_spec = spec;
    m_client_size = {spec.client.width, spec.client.height};
    // Kept only once the call has passed take_refusal: a refused creation leaves no callback to
    // run later.
    m_destroyed = std::move(destroyed);
    return Outcome::ok();
}

platform::Result<platform::PixelSize>
FakeBackend::create_picture(platform::PictureId id, std::span<const std::uint8_t> jpeg,
                            PixelPoint origin, std::string const& step) {
    m_log.push_back("create picture " + std::to_string(id));
    if (auto refusal = take_refusal(Call::CreatePicture, step))
        return *refusal;
    if (jpeg.empty()) // as every real decoder refuses it
        return Error{step, "the picture has no data"};
    platform::PixelSize const size = m_decoded_sizes[idx(id)];
    static_cast<void>(m_placements.place(id, {origin.x, origin.y, size.width, size.height}));
    // Only a successful decode takes time. Timers armed afterwards count from the later clock.
    m_now += m_decode_duration;
    return size;
}

Outcome FakeBackend::set_picture_visibility(platform::PictureId id, platform::Visibility visibility,
                                            std::string const& step) {
    bool const visible = visibility == platform::Visibility::Shown;
    m_log.push_back((visible ? "show picture " : "hide picture ") + std::to_string(id));
    if (auto refusal = take_refusal(Call::SetPictureVisibility, step))
        return *refusal;
    // Changes the placements only. Within an event step the screen follows when the handler has
    // returned, so hiding one picture and showing the next makes a single screen change.
    static_cast<void>(m_placements.set_visibility(id, visibility));
    return Outcome::ok();
}

Outcome FakeBackend::move_picture(platform::PictureId id, PixelPoint origin,
                                  std::string const& step) {
    m_log.push_back("move picture " + std::to_string(id) + " to " + std::to_string(origin.x) + "," +
                    std::to_string(origin.y));
    if (auto refusal = take_refusal(Call::MovePicture, step))
        return *refusal;
    static_cast<void>(m_placements.move(id, origin));
    return Outcome::ok();
}

Outcome FakeBackend::resize_client_area(platform::PixelSize size, std::string const& step) {
    m_log.push_back("resize client area to " + std::to_string(size.width) + "x" +
                    std::to_string(size.height));
    if (auto refusal = take_refusal(Call::ResizeClientArea, step))
        return *refusal;
    m_client_size = size;
    return Outcome::ok();
}

Outcome FakeBackend::set_window_input(platform::InputState state, std::string const& step) {
    m_log.emplace_back(state == platform::InputState::Enabled ? "enable input" : "disable input");
    if (auto refusal = take_refusal(Call::SetWindowInput, step))
        return *refusal;
    m_input = state;
    return Outcome::ok();
}

Outcome FakeBackend::show_window(std::string const& step) {
    m_log.emplace_back("show window");
    if (auto refusal = take_refusal(Call::ShowWindow, step))
        return *refusal;
    m_window_shown = true;
    record_screen();
    return Outcome::ok();
}

Outcome FakeBackend::close_window(std::string const& step) {
    m_log.emplace_back("close window");
    if (auto refusal = take_refusal(Call::CloseWindow, step))
        return *refusal;
    forget_window();
    return Outcome::ok();
}

Outcome FakeBackend::arm_timer(platform::TimerId id, Milliseconds interval,
                               std::string const& step) {
    m_log.push_back("arm " + std::to_string(id));
    if (auto refusal = take_refusal(Call::ArmTimer, step))
        return *refusal;
    Timer& timer = m_timers[idx(id)];
    // Arming an armed timer changes nothing. If it was armed at 0 for 8000 ms, arming it again at
    // 3000 still leaves it due at 8000; a new interval takes a disarm first.
    if (!timer.armed)
        timer = {true, m_now + interval, interval};
    return Outcome::ok();
}

Outcome FakeBackend::disarm_timer(platform::TimerId id, std::string const& step) {
    m_log.push_back("disarm " + std::to_string(id));
    if (auto refusal = take_refusal(Call::DisarmTimer, step))
        return *refusal;
    m_timers[idx(id)].armed = false;
    return Outcome::ok();
}

// Stops early when a handler fails or the window closes, and then leaves the clock at that event
// instead of moving it on to `until`.
Outcome FakeBackend::advance(platform::WindowEvents& events, Milliseconds until) {
    record_screen(); // what the steps before the loop changed
    while (!m_window_closed) {
        // The earliest armed timer (lowest id on a tie) and the earliest scheduled event.
        int due_timer = 0;
        for (int id = 1; id <= platform::frame_count; ++id) {
            Timer const& timer = m_timers[idx(id)];
            if (timer.armed &&
                (due_timer == 0 || timer.deadline < m_timers[idx(due_timer)].deadline))
                due_timer = id;
        }
        // The delay is added after the choice, so the timer with the earliest undelayed deadline
        // is the one held back.
        auto const timer_at = due_timer == 0 ? std::optional<Milliseconds>{}
                                             : m_timers[idx(due_timer)].deadline +
                                                   m_next_tick_delay.value_or(Milliseconds{0});
        auto const event = m_scheduled.begin();
        // On a tie the event goes before the tick: a click at 8000 ms is still judged against the
        // pictures shown before a tick due at 8000.
        bool const event_first =
            event != m_scheduled.end() && (!timer_at || event->first <= *timer_at);
        Milliseconds const next = event_first ? event->first : timer_at.value_or(until);
        // The limit is inclusive: with `until` at 8000 a tick due at 8000 is handled, one at 8001
        // waits for a later advance. The second test covers the case with nothing left to deliver,
        // where `next` is merely `until`.
        if (next > until || (!event_first && !timer_at)) {
            m_now = until;
            return Outcome::ok();
        }
        m_now = next;
        Outcome outcome;
        if (event_first) {
            // Copied because erasing the entry ends its life. It is gone before the handler runs,
            // so no event is delivered twice.
            ScheduledEvent const scheduled = event->second;
            m_scheduled.erase(event);
            switch (scheduled.kind) {
            case EventKind::Press:
                outcome = events.on_press(scheduled.point);
                break;
            case EventKind::Release:
                outcome = events.on_release(scheduled.point);
                break;
            case EventKind::CloseRequest:
                outcome = events.on_close_request();
                break;
            case EventKind::DpiChange:
                outcome = events.on_dpi_change(scheduled.dpi);
                break;
            }
        } else {
            // The delay holds for one tick only.
            m_next_tick_delay.reset();
            Timer& timer = m_timers[idx(due_timer)];
            // Counts from the time the tick is handled: an 8000 ms timer delayed by 300 fires at
            // 8300 and next at 16300. Set before the handler, so that a disarm or a fresh arm made
            // there isn't overwritten.
            timer.deadline = m_now + timer.interval;
            outcome = events.on_timer(due_timer);
        }
        // A failed step returns before it is painted.
        if (!outcome)
            return outcome;
        record_screen();
    }
    return Outcome::ok();
}

Outcome FakeBackend::run_event_loop(platform::WindowEvents& events, std::string const& step) {
    m_log.emplace_back("run event loop");
    if (auto refusal = take_refusal(Call::RunEventLoop, step))
        return *refusal;
    // Without a stop time the loop ends after an hour on the fake clock, so a window that is never
    // closed can't keep a test running.
    return advance(events, m_loop_end.value_or(std::chrono::hours{1}));
}

} // namespace fake
