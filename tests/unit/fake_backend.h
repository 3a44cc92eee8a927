#pragma once

// A backend with a fake clock for the core's unit tests, behind the real platform::Platform,
// which keeps the seam's rules: this only does what a native backend does. It records every
// call, fires timers in deadline order as time is advanced, delivers scheduled input, keeps
// what the shown window has on screen, and refuses a chosen call, or throws from it, on demand.

#include "platform/backend.h"
#include "platform/picture_placements.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake {

using Milliseconds = std::chrono::milliseconds;

enum class Call {
    TestPreviousInstance,
    ScreenDpi,
    CreateWindow,
    CreatePicture,
    SetPictureVisibility,
    MovePicture,
    ResizeClientArea,
    SetWindowInput,
    ShowWindow,
    CloseWindow,
    ArmTimer,
    DisarmTimer,
    RunEventLoop,
};

// What was on screen from a moment on: the visible pictures after an event step.
struct ScreenChange {
    Milliseconds at;
    std::vector<int> visible_pictures;
};

class FakeBackend final : public platform::Backend {
public:
    FakeBackend();

    // Set-up.
    void set_another_instance_running(bool running) { m_another_instance = running; }
    void set_dpi(int dpi) { m_dpi = dpi; }
    void set_decoded_size(platform::PictureId id, platform::PixelSize size);
    // Each picture takes this long to decode, so the clock moves on during creation.
    void set_decode_duration(Milliseconds duration) { m_decode_duration = duration; }
    // The `nth` call (1-based) of `kind` is refused.
    void refuse(Call kind, int nth = 1) { m_refusals[kind] = nth; }
    // The `nth` call (1-based) of `kind` throws what `raise` throws, as a failed allocation or
    // a library inside a real platform would.
    void throw_from(Call kind, int nth, void (*raise)()) { m_throws[kind] = {nth, raise}; }
    // The next tick is handled this much after its deadline.
    void delay_next_tick(Milliseconds delay) { m_next_tick_delay = delay; }
    // Input for the fake event loop to deliver at a given time, as the system has it: a press
    // and its release at one moment; a held button is a press and a later release.
    void schedule_click(Milliseconds at, platform::PixelPoint press, platform::PixelPoint release);
    void schedule_press(Milliseconds at, platform::PixelPoint point);
    void schedule_release(Milliseconds at, platform::PixelPoint point);
    void schedule_close_request(Milliseconds at);
    // The window moves to a screen of `dpi`.
    void schedule_dpi_change(Milliseconds at, int dpi);
    // run_event_loop stops (with success) once the clock reaches this time.
    void stop_loop_at(Milliseconds at) { m_loop_end = at; }
    // The system destroys the window, as another program or a failure can.
    void destroy_window();

    // Advances the clock to `until`, delivering due ticks and scheduled events in time order.
    platform::Outcome advance(platform::WindowEvents& events, Milliseconds until);

    // Observation.
    Milliseconds now() const { return m_now; }
    std::vector<std::string> const& calls() const { return m_log; }
    std::vector<ScreenChange> const& screen_changes() const { return m_screen_changes; }
    std::vector<int> visible_pictures() const;
    std::vector<int> armed_timers() const;
    bool window_shown() const { return m_window_shown; }
    bool window_closed() const { return m_window_closed; }
    bool input_enabled() const { return m_input == platform::InputState::Enabled; }
    platform::WindowSpec const& window_spec() const { return m_spec; }
    platform::PixelSize client_size() const { return m_client_size; }
    platform::PixelPoint picture_origin(platform::PictureId id) const {
        return {m_placements.rect(id).x, m_placements.rect(id).y};
    }
    // Whether a picture covers `point` of the client area on screen, as the window was last
    // painted.
    bool picture_on_screen_at(platform::PixelPoint point) const;
    std::vector<platform::Error> const& reported_errors() const { return m_reported; }

    // platform::Backend
    platform::Result<platform::InstanceTest> test_previous_instance() override;
    platform::Result<int> screen_dpi() override;
    platform::Outcome create_window(platform::WindowSpec const& spec,
                                    std::function<void()> destroyed,
                                    std::string const& step) override;
    platform::Result<platform::PixelSize> create_picture(platform::PictureId id,
                                                         std::span<const std::uint8_t> jpeg,
                                                         platform::PixelPoint origin,
                                                         std::string const& step) override;
    platform::Outcome set_picture_visibility(platform::PictureId id,
                                             platform::Visibility visibility,
                                             std::string const& step) override;
    platform::Outcome move_picture(platform::PictureId id, platform::PixelPoint origin,
                                   std::string const& step) override;
    platform::Outcome resize_client_area(platform::PixelSize size,
                                         std::string const& step) override;
    platform::Outcome set_window_input(platform::InputState state,
                                       std::string const& step) override;
    platform::Outcome show_window(std::string const& step) override;
    platform::Outcome close_window(std::string const& step) override;
    platform::Outcome arm_timer(platform::TimerId id, Milliseconds interval,
                                std::string const& step) override;
    platform::Outcome disarm_timer(platform::TimerId id, std::string const& step) override;
    platform::Outcome run_event_loop(platform::WindowEvents& events,
                                     std::string const& step) override;
    void report_error(platform::Error const& error) override { m_reported.push_back(error); }

private:
    struct Timer {
        bool armed = false;
        Milliseconds deadline{0};
        Milliseconds interval{0};
    };
    struct Throw {
        int nth = 0;
        void (*raise)() = nullptr;
    };
    enum class EventKind { Press, Release, CloseRequest, DpiChange };
    struct ScheduledEvent {
        EventKind kind = EventKind::CloseRequest;
        platform::PixelPoint point;
        int dpi = 0;
    };

    static std::size_t idx(int id) { return static_cast<std::size_t>(id - 1); }
    std::optional<platform::Error> take_refusal(Call kind, std::string const& step);
    void record_screen();
    void forget_window();

    std::vector<std::string> m_log;
    std::map<Call, int> m_refusals;
    std::map<Call, Throw> m_throws;
    std::map<Call, int> m_call_counts;
    bool m_another_instance = false;
    int m_dpi = 96;
    Milliseconds m_now{0};
    Milliseconds m_decode_duration{0};
    std::optional<Milliseconds> m_next_tick_delay;
    std::optional<Milliseconds> m_loop_end;
    std::multimap<Milliseconds, ScheduledEvent> m_scheduled; // in time order, then as added
    std::array<platform::PixelSize, platform::frame_count> m_decoded_sizes{};
    platform::PicturePlacements m_placements;
    std::array<Timer, platform::frame_count> m_timers{};
    platform::WindowSpec m_spec;
    platform::PixelSize m_client_size;
    std::function<void()> m_destroyed;
    bool m_window_shown = false;
    bool m_window_closed = false;
    platform::InputState m_input = platform::InputState::Disabled;
    std::vector<ScreenChange> m_screen_changes;
    std::vector<platform::PictureArea> m_on_screen; // the visible pictures, as last painted
    std::vector<platform::Error> m_reported;
};

} // namespace fake
