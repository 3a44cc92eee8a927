// The platform seam's promises about timers, visibility, input and painting, and about what a
// verb called out of order or with a wrong number answers, as one table of cases run
// in-process on the event loop of a backend, behind the platform as in the program. Each case
// makes a window, arms timers, and reacts to the ticks and clicks that the loop delivers;
// every tick is noted with the time it came. A misuse must fail with the same step and reason
// on every backend.
#include "kit/error_printer.h"
#include "kit/poll_until.h"
#include "platform_contract.h"
#include "red_picture.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace platform {
// For the failure messages.
void PrintTo(PixelPoint const& point, std::ostream* out) {
    *out << "(" << point.x << "," << point.y << ")";
}
} // namespace platform

namespace contract {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Error;
using platform::Outcome;
using platform::PixelPoint;
using platform::TimerId;

// How late a tick may come on a busy machine; far less than any difference between intervals
// that a case tells apart.
constexpr auto lateness = 250ms;
// How long after the loop starts a case looks at a new window: by then the window is on
// screen, its first frame drawn and the compositor's copy of the screen up to date. A Wayland
// compositor that draws no frames makes the window's first frame wait for the program's own
// (libdecor's, with its fonts), and Mutter's screen cast shows it a few hundred ms later.
constexpr auto first_frame_shown = 1500ms;
// Ends a case that waits in vain; the cases' own timers are numbered below it.
constexpr TimerId watchdog_timer = platform::frame_count;
constexpr auto watchdog_interval = 20s;

long long milliseconds(Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// What the event loop delivered, and the case's reactions to it.
class Script final : public platform::WindowEvents {
public:
    struct Tick {
        TimerId timer;
        Clock::time_point at;
    };

    std::function<Outcome(TimerId)> on_tick = [](TimerId) { return Outcome::ok(); };
    std::function<Outcome()> on_click = [] { return Outcome::ok(); };

    std::vector<Tick> ticks;
    std::vector<PixelPoint> presses;
    std::vector<PixelPoint> releases;

    std::vector<TimerId> ticked_timers() const {
        std::vector<TimerId> timers;
        for (Tick const& tick : ticks)
            timers.push_back(tick.timer);
        return timers;
    }

    Outcome on_timer(TimerId timer) override {
        ticks.push_back({timer, Clock::now()});
        return on_tick(timer);
    }
    Outcome on_press(PixelPoint point) override {
        presses.push_back(point);
        return Outcome::ok();
    }
    Outcome on_release(PixelPoint point) override {
        releases.push_back(point);
        return on_click();
    }
    Outcome on_close_request() override { return Outcome::ok(); }
    Outcome on_dpi_change(int) override { return Outcome::ok(); }
};

// The platform in front of a new native backend, as in the program; open() makes its window
// shown and taking input, and arms a watchdog timer.
class Session {
public:
    explicit Session(Backend& backend)
        : m_backend(backend), m_native(backend.make_backend()), m_platform(*m_native) {}

    platform::Platform& platform() { return m_platform; }
    Clock::time_point now() const { return m_backend.now(); }

    // The window, with red pictures at `pictures` (numbered from 1, all hidden) for the case to
    // show.
    ::testing::AssertionResult open(std::vector<PixelPoint> const& pictures = {}) {
        platform::WindowSpec const spec{"Platform contract", client_area, {0, 0, 0}, {}};
        if (auto status = m_platform.create_window(spec); !status)
            return ::testing::AssertionFailure() << status.error();
        for (std::size_t index = 0; index < pictures.size(); ++index) {
            auto const id = static_cast<platform::PictureId>(index + 1);
            auto size = m_platform.create_picture(id, red_picture_jpeg, pictures[index]);
            if (!size)
                return ::testing::AssertionFailure() << size.error();
            if (size->width != red_picture_width || size->height != red_picture_height)
                return ::testing::AssertionFailure()
                       << "picture " << id << " is " << size->width << "x" << size->height;
            if (auto status = m_platform.set_picture_visibility(id, platform::Visibility::Hidden);
                !status)
                return ::testing::AssertionFailure() << status.error();
        }
        if (auto status = m_platform.set_window_input(platform::InputState::Enabled); !status)
            return ::testing::AssertionFailure() << status.error();
        if (auto status = m_platform.show_window(); !status)
            return ::testing::AssertionFailure() << status.error();
        if (auto status = m_platform.arm_timer(watchdog_timer, watchdog_interval); !status)
            return ::testing::AssertionFailure() << status.error();
        return ::testing::AssertionSuccess();
    }

    // Runs the event loop until a reaction closes the window.
    ::testing::AssertionResult run(Script& script) {
        auto const reaction = script.on_tick;
        script.on_tick = [&, reaction](TimerId timer) {
            if (timer != watchdog_timer)
                return reaction(timer);
            ADD_FAILURE() << "the case was still waiting after " << milliseconds(watchdog_interval)
                          << " ms";
            return m_platform.close_window();
        };
        if (auto status = m_platform.run_event_loop(script); !status)
            return ::testing::AssertionFailure() << status.error();
        return ::testing::AssertionSuccess();
    }

    // Arms timer 1 for `interval` and runs the event loop until it ticks; `checks` run in that
    // step, which then closes the window. Closed from its loop, as the program closes it: a
    // Win32 window closed outside the loop would leave the loop's end queued for the next case.
    ::testing::AssertionResult
    close_in_a_step(std::function<void()> const& checks,
                    std::chrono::milliseconds interval = first_frame_shown) {
        if (auto status = m_platform.arm_timer(1, interval); !status)
            return ::testing::AssertionFailure() << status.error();
        Script script;
        script.on_tick = [&](TimerId) {
            checks();
            return m_platform.close_window();
        };
        if (auto ran = run(script); !ran)
            return ran;
        if (script.ticked_timers() != std::vector<TimerId>{1})
            return ::testing::AssertionFailure()
                   << "ticks: " << ::testing::PrintToString(script.ticked_timers());
        return ::testing::AssertionSuccess();
    }

    // The picture is drawn at `point` (red), or not (black).
    ::testing::AssertionResult shows(PixelPoint point, bool drawn) {
        auto colour = m_backend.pixel(point);
        if (!colour)
            return ::testing::AssertionFailure() << colour.error();
        // The decoder may round a channel by a few levels.
        bool const red = colour->red > 160 && colour->green < 80 && colour->blue < 80;
        bool const black = colour->red < 24 && colour->green < 24 && colour->blue < 24;
        if (drawn ? red : black)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "at " << ::testing::PrintToString(point) << " the window shows ("
               << int{colour->red} << "," << int{colour->green} << "," << int{colour->blue}
               << "), not " << (drawn ? "the red picture" : "the black background");
    }

    // The same, looked at until it holds or `timeout` has passed: for what the program has
    // handed to the display server, which a compositor may show a few frames later.
    ::testing::AssertionResult comes_to_show(PixelPoint point, bool drawn,
                                             std::chrono::milliseconds timeout) {
        return kit::poll_until([&] { return shows(point, drawn); }, timeout);
    }

private:
    Backend& m_backend;
    std::unique_ptr<platform::Backend> m_native;
    platform::Platform m_platform;
};

// Where the cases with pictures put them: apart, so that each centre is only its own.
constexpr PixelPoint first_place{20, 20};
constexpr PixelPoint second_place{200, 150};

PixelPoint centre(PixelPoint place) {
    return {place.x + red_picture_width / 2, place.y + red_picture_height / 2};
}

// Arming a timer that is armed already leaves its countdown running: armed again 400 ms after
// the first arming, it still ticks one interval after the first.
void rearming_keeps_the_countdown(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open());
    platform::Platform& platform = session.platform();
    Script script;
    auto const armed = Clock::now();
    ASSERT_TRUE(platform.arm_timer(1, 1200ms));
    ASSERT_TRUE(platform.arm_timer(2, 400ms));
    script.on_tick = [&](TimerId timer) -> Outcome {
        if (timer == 1)
            return platform.close_window();
        if (auto status = platform.disarm_timer(2); !status)
            return status;
        return platform.arm_timer(1, 1200ms);
    };
    ASSERT_TRUE(session.run(script));

    ASSERT_EQ(script.ticked_timers(), (std::vector<TimerId>{2, 1}));
    auto const after = script.ticks[1].at - armed;
    EXPECT_GE(after, 1200ms);
    EXPECT_LT(after, 1200ms + lateness)
        << "timer 1 ticked " << milliseconds(after) << " ms after its first arming";
}

// A disarmed timer never ticks: not one disarmed at once, and not one that fell due while
// another timer's step ran and was disarmed in that step.
void disarmed_timer_never_ticks(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open());
    platform::Platform& platform = session.platform();
    Script script;
    ASSERT_TRUE(platform.arm_timer(1, 300ms));
    ASSERT_TRUE(platform.arm_timer(2, 300ms));
    ASSERT_TRUE(platform.arm_timer(3, 300ms));
    ASSERT_TRUE(platform.disarm_timer(3));
    ASSERT_TRUE(platform.arm_timer(4, 1200ms));
    script.on_tick = [&](TimerId timer) -> Outcome {
        if (timer == 4)
            return platform.close_window();
        // Timers 1 and 2 fell due together; whichever came first, the other is due by now too.
        std::this_thread::sleep_for(150ms);
        if (auto status = platform.disarm_timer(1); !status)
            return status;
        return platform.disarm_timer(2);
    };
    ASSERT_TRUE(session.run(script));

    auto const ticked = script.ticked_timers();
    ASSERT_EQ(ticked.size(), 2U) << "ticks: " << ::testing::PrintToString(ticked);
    EXPECT_TRUE(ticked[0] == 1 || ticked[0] == 2) << "first tick: timer " << ticked[0];
    EXPECT_EQ(ticked[1], 4);
}

// Disarmed in its own tick and armed again, a timer ticks once for each arming, one whole
// interval after it; a tick that a timer left armed would have had meanwhile never comes.
void each_arming_ticks_once(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open());
    platform::Platform& platform = session.platform();
    Script script;
    std::vector<Clock::time_point> armings{Clock::now()};
    ASSERT_TRUE(platform.arm_timer(1, 300ms));
    script.on_tick = [&](TimerId) -> Outcome {
        if (auto status = platform.disarm_timer(1); !status)
            return status;
        // Long enough for the interval to pass again while the step runs.
        std::this_thread::sleep_for(350ms);
        if (script.ticks.size() == 3)
            return platform.close_window();
        armings.push_back(Clock::now());
        return platform.arm_timer(1, 300ms);
    };
    ASSERT_TRUE(session.run(script));

    ASSERT_EQ(script.ticks.size(), 3U);
    for (std::size_t index = 0; index < armings.size(); ++index) {
        auto const after = script.ticks[index].at - armings[index];
        EXPECT_GE(after, 300ms) << "arming " << index + 1;
        EXPECT_LT(after, 300ms + lateness)
            << "arming " << index + 1 << " ticked " << milliseconds(after) << " ms after it";
    }
}

// A timer left armed ticks again each time its interval passes.
void armed_timer_ticks_every_interval(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open());
    platform::Platform& platform = session.platform();
    Script script;
    auto const armed = Clock::now();
    ASSERT_TRUE(platform.arm_timer(1, 250ms));
    script.on_tick = [&](TimerId) -> Outcome {
        if (script.ticks.size() == 4)
            return platform.close_window();
        return Outcome::ok();
    };
    ASSERT_TRUE(session.run(script));

    ASSERT_EQ(script.ticks.size(), 4U);
    for (std::size_t index = 0; index < script.ticks.size(); ++index) {
        auto const due = 250ms * static_cast<int>(index + 1);
        auto const after = script.ticks[index].at - armed;
        EXPECT_GE(after, due) << "tick " << index + 1;
        EXPECT_LT(after, due + lateness)
            << "tick " << index + 1 << " came " << milliseconds(after) << " ms after the arming";
    }
}

// Of several armed timers, the one due first ticks first: timers 1 to 15 armed in that order,
// each due 40 ms before the one armed just before it, tick from 15 down to 1.
void earliest_timer_ticks_first(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open());
    platform::Platform& platform = session.platform();
    Script script;
    constexpr int timers = 15;
    for (TimerId timer = 1; timer <= timers; ++timer)
        ASSERT_TRUE(platform.arm_timer(timer, 200ms + 40ms * (timers - timer)));
    script.on_tick = [&](TimerId timer) -> Outcome {
        if (auto status = platform.disarm_timer(timer); !status)
            return status;
        return timer == 1 ? platform.close_window() : Outcome::ok();
    };
    ASSERT_TRUE(session.run(script));

    std::vector<TimerId> expected;
    for (TimerId timer = timers; timer >= 1; --timer)
        expected.push_back(timer);
    EXPECT_EQ(script.ticked_timers(), expected);
}

// A hidden picture is not drawn, and takes no click: a press on it, or on a shown picture,
// reaches the window at its own client point, for the program to judge.
void hidden_picture_is_not_drawn(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open({first_place, second_place}));
    platform::Platform& platform = session.platform();
    ASSERT_TRUE(platform.set_picture_visibility(1, platform::Visibility::Shown));
    Script script;
    ASSERT_TRUE(platform.arm_timer(1, first_frame_shown));
    script.on_tick = [&](TimerId) -> Outcome {
        if (auto status = platform.disarm_timer(1); !status)
            return status;
        EXPECT_TRUE(session.shows(centre(first_place), true));
        EXPECT_TRUE(session.shows(centre(second_place), false));
        if (auto status = backend.click(centre(second_place)); !status)
            return status;
        return backend.click(centre(first_place));
    };
    script.on_click = [&]() -> Outcome {
        return script.releases.size() == 2 ? platform.close_window() : Outcome::ok();
    };
    ASSERT_TRUE(session.run(script));

    std::vector<PixelPoint> const clicked{centre(second_place), centre(first_place)};
    EXPECT_EQ(script.presses, clicked);
    EXPECT_EQ(script.releases, clicked);
}

// Changes made in one step reach the screen after the step, together: nothing of them is
// drawn while the step runs, and afterwards the window shows where they ended.
void changes_of_one_step_are_painted_after_it(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open({first_place, second_place}));
    platform::Platform& platform = session.platform();
    ASSERT_TRUE(platform.set_picture_visibility(1, platform::Visibility::Shown));
    Script script;
    ASSERT_TRUE(platform.arm_timer(1, first_frame_shown));
    script.on_tick = [&](TimerId timer) -> Outcome {
        if (auto status = platform.disarm_timer(timer); !status)
            return status;
        if (timer == 2) {
            // Painted once the step is over; a compositor shows it in its own time (Mutter's
            // screen cast sends the frame a moment later, later still on a busy machine).
            EXPECT_TRUE(session.comes_to_show(centre(first_place), false, 2s)) << "after the step";
            EXPECT_TRUE(session.comes_to_show(centre(second_place), true, 2s)) << "after the step";
            return platform.close_window();
        }
        EXPECT_TRUE(session.shows(centre(first_place), true)) << "before the step";
        using enum platform::Visibility;
        for (auto const& [picture, visibility] :
             {std::pair{2, Shown}, {1, Hidden}, {2, Hidden}, {1, Shown}, {1, Hidden}, {2, Shown}}) {
            if (auto status = platform.set_picture_visibility(picture, visibility); !status)
                return status;
        }
        EXPECT_TRUE(session.shows(centre(first_place), true)) << "during the step";
        EXPECT_TRUE(session.shows(centre(second_place), false)) << "during the step";
        return platform.arm_timer(2, 300ms);
    };
    ASSERT_TRUE(session.run(script));
    EXPECT_EQ(script.ticked_timers(), (std::vector<TimerId>{1, 2}));
}

// A verb misused, and the error every backend gives it.
struct Misuse {
    std::string call; // for the failure messages
    std::function<Outcome(platform::Platform&)> verb;
    Error expected;
};

template <typename T>
Outcome status_of(platform::Result<T> const& result) {
    return result ? Outcome::ok() : Outcome(result.error());
}

// Each misuse fails with its own step and reason, and nothing else.
void expect_refused(platform::Platform& platform, std::vector<Misuse> const& misuses,
                    char const* when) {
    for (Misuse const& misuse : misuses) {
        Outcome const status = misuse.verb(platform);
        if (!status) {
            EXPECT_EQ(status.error(), misuse.expected) << misuse.call << ", " << when;
        } else {
            ADD_FAILURE() << misuse.call << " succeeded " << when << ", where it should fail with "
                          << misuse.expected;
        }
    }
}

void expect_done(platform::Platform& platform, std::vector<Misuse> const& calls, char const* when) {
    for (Misuse const& call : calls) {
        Outcome const status = call.verb(platform);
        EXPECT_TRUE(status) << call.call << " failed " << when << ": " << status.error();
    }
}

std::string numbered(char const* step, int id) {
    return std::string(step) + " " + std::to_string(id);
}

// The verbs on picture or timer number `id`, each to fail with `reason`, but disarming, which
// some states let do nothing.
std::vector<Misuse> numbered_verbs(int id, std::string const& reason) {
    using enum platform::Visibility;
    auto const jpeg = std::span<const std::uint8_t>(red_picture_jpeg);
    return {
        {"create_picture",
         [=](platform::Platform& p) { return status_of(p.create_picture(id, jpeg, {0, 0})); },
         {numbered("decoding picture", id), reason}},
        {"set_picture_visibility(Shown)",
         [=](platform::Platform& p) { return p.set_picture_visibility(id, Shown); },
         {numbered("showing picture", id), reason}},
        {"set_picture_visibility(Hidden)",
         [=](platform::Platform& p) { return p.set_picture_visibility(id, Hidden); },
         {numbered("hiding picture", id), reason}},
        {"move_picture",
         [=](platform::Platform& p) { return p.move_picture(id, {1, 1}); },
         {numbered("moving picture", id), reason}},
        {"arm_timer",
         [=](platform::Platform& p) { return p.arm_timer(id, 300ms); },
         {numbered("arming timer", id), reason}},
    };
}

Misuse disarming(int id, std::string const& reason) {
    return {"disarm_timer",
            [=](platform::Platform& p) { return p.disarm_timer(id); },
            {numbered("disarming timer", id), reason}};
}

// Every verb of the window and its pictures and timers but closing it, disarming and the event
// loop, which some states let do nothing; each to fail with `reason`, numbered ones on
// picture and timer 1.
std::vector<Misuse> window_verbs(std::string const& reason) {
    std::vector<Misuse> misuses = numbered_verbs(1, reason);
    misuses.push_back({"resize_client_area",
                       [](platform::Platform& p) { return p.resize_client_area({200, 100}); },
                       {"resizing the window", reason}});
    for (auto const& [state, step] :
         {std::pair{platform::InputState::Enabled, "enabling the window"},
          {platform::InputState::Disabled, "disabling the window"}}) {
        misuses.push_back({step,
                           [state](platform::Platform& p) { return p.set_window_input(state); },
                           {step, reason}});
    }
    misuses.push_back({"show_window",
                       [](platform::Platform& p) { return p.show_window(); },
                       {"showing the window", reason}});
    return misuses;
}

// Before its window a platform answers the instance test, the second time as the first, and
// the screen's resolution; every other verb fails, saying there is no window yet, and leaves
// the platform as it was: the window made afterwards works.
void only_the_instance_and_resolution_come_before_the_window(Backend& backend) {
    Session session(backend);
    platform::Platform& platform = session.platform();
    auto first = platform.test_previous_instance();
    ASSERT_TRUE(first) << first.error();
    auto again = platform.test_previous_instance();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *first) << "the instance test changed its answer";
    auto dpi = platform.screen_dpi();
    ASSERT_TRUE(dpi) << dpi.error();
    EXPECT_GT(*dpi, 0);

    std::string const no_window = "there is no window yet";
    std::vector<Misuse> misuses = window_verbs(no_window);
    misuses.push_back(disarming(1, no_window));
    misuses.push_back({"close_window",
                       [](platform::Platform& p) { return p.close_window(); },
                       {"closing the window", no_window}});
    Script unused;
    misuses.push_back({"run_event_loop",
                       [&](platform::Platform& p) { return p.run_event_loop(unused); },
                       {"running the event loop", no_window}});
    expect_refused(platform, misuses, "before the window");
    EXPECT_TRUE(unused.ticks.empty());

    ASSERT_TRUE(session.open({first_place}));
    ASSERT_TRUE(platform.set_picture_visibility(1, platform::Visibility::Shown));
    EXPECT_TRUE(
        session.close_in_a_step([&] { EXPECT_TRUE(session.shows(centre(first_place), true)); }));
}

// A picture or timer number outside 1 to frame_count fails as such, before the window and
// with it: the number is checked before the window.
void numbers_outside_the_frames_fail_alike(Backend& backend) {
    Session session(backend);
    platform::Platform& platform = session.platform();
    std::string const outside =
        "the number is outside 1 to " + std::to_string(platform::frame_count);
    std::vector<Misuse> misuses;
    for (int id : {0, -1, platform::frame_count + 1}) {
        for (Misuse& misuse : numbered_verbs(id, outside))
            misuses.push_back(std::move(misuse));
        misuses.push_back(disarming(id, outside));
    }
    expect_refused(platform, misuses, "before the window");
    ASSERT_TRUE(session.open());
    EXPECT_TRUE(session.close_in_a_step(
        [&] { expect_refused(platform, misuses, "in a step of the window"); }));
}

// A picture verb on a number that create_picture never made fails alike; the pictures made
// are untouched.
void unmade_picture_fails_alike(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open({first_place}));
    platform::Platform& platform = session.platform();
    using enum platform::Visibility;
    std::string const none = "there is no such picture";
    expect_refused(platform,
                   {{"set_picture_visibility(Shown)",
                     [](platform::Platform& p) { return p.set_picture_visibility(2, Shown); },
                     {"showing picture 2", none}},
                    {"set_picture_visibility(Hidden)",
                     [](platform::Platform& p) { return p.set_picture_visibility(2, Hidden); },
                     {"hiding picture 2", none}},
                    {"move_picture",
                     [](platform::Platform& p) { return p.move_picture(2, second_place); },
                     {"moving picture 2", none}}},
                   "with picture 1 made");
    ASSERT_TRUE(platform.set_picture_visibility(1, Shown));
    EXPECT_TRUE(session.close_in_a_step([&] {
        EXPECT_TRUE(session.shows(centre(first_place), true));
        EXPECT_TRUE(session.shows(centre(second_place), false));
    }));
}

// Data that is no JPEG picture fails under the picture's step and makes no picture: the
// picture verbs then find none. Empty data fails alike on every backend; the decoder's own
// reason for other data is the system's. A picture made afterwards is drawn.
void unreadable_picture_fails_under_its_step(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open());
    platform::Platform& platform = session.platform();
    auto const empty = platform.create_picture(1, {}, first_place);
    ASSERT_FALSE(empty) << "an empty picture was made";
    EXPECT_EQ(empty.error(), (Error{"decoding picture 1", "the picture has no data"}));
    std::vector<std::uint8_t> const not_jpeg(200, 0x42);
    auto const unreadable = platform.create_picture(1, not_jpeg, first_place);
    ASSERT_FALSE(unreadable) << "200 bytes of 0x42 made a picture";
    EXPECT_EQ(unreadable.error().step, "decoding picture 1");
    EXPECT_FALSE(unreadable.error().reason.empty());
    expect_refused(platform,
                   {{"set_picture_visibility(Shown)",
                     [](platform::Platform& p) {
                         return p.set_picture_visibility(1, platform::Visibility::Shown);
                     },
                     {"showing picture 1", "there is no such picture"}}},
                   "after the picture failed");

    auto size = platform.create_picture(2, red_picture_jpeg, second_place);
    ASSERT_TRUE(size) << size.error();
    ASSERT_TRUE(platform.set_picture_visibility(2, platform::Visibility::Shown));
    EXPECT_TRUE(session.close_in_a_step([&] {
        EXPECT_TRUE(session.shows(centre(second_place), true));
        EXPECT_TRUE(session.shows(centre(first_place), false));
    }));
}

// A timer's interval is 1 ms to max_timer_interval: outside, arming fails alike; the shortest
// ticks, never early.
void timer_interval_outside_its_range_fails_alike(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open());
    platform::Platform& platform = session.platform();
    std::string const range =
        " ms is outside 1 ms to " + std::to_string(platform::max_timer_interval.count()) + " ms";
    auto const too_long = platform::max_timer_interval + 1ms;
    expect_refused(
        platform,
        {{"arm_timer(0 ms)",
          [](platform::Platform& p) { return p.arm_timer(1, 0ms); },
          {"arming timer 1", "the interval 0" + range}},
         {"arm_timer(-5 ms)",
          [](platform::Platform& p) { return p.arm_timer(1, -5ms); },
          {"arming timer 1", "the interval -5" + range}},
         {"arm_timer(too long)",
          [=](platform::Platform& p) { return p.arm_timer(1, too_long); },
          {"arming timer 1", "the interval " + std::to_string(too_long.count()) + range}}},
        "with the window");
    auto const armed = session.now();
    Clock::time_point ticked{};
    ASSERT_TRUE(session.close_in_a_step([&] { ticked = session.now(); }, 1ms));
    EXPECT_GE(ticked - armed, 1ms);
}

// Once the window is closed its verbs fail, saying so, while closing it again and disarming a
// timer (gone with it) do nothing, and the event loop returns at once. There is one window in
// a platform's life.
void closed_window_refuses_alike(Backend& backend) {
    Session session(backend);
    ASSERT_TRUE(session.open({first_place}));
    platform::Platform& platform = session.platform();
    std::vector<Misuse> const misuses = window_verbs("the window is closed");
    std::vector<Misuse> const nothing_to_do{
        {"close_window", [](platform::Platform& p) { return p.close_window(); }, {}},
        {"disarm_timer", [](platform::Platform& p) { return p.disarm_timer(1); }, {}},
        {"disarm_timer", [](platform::Platform& p) { return p.disarm_timer(watchdog_timer); }, {}},
    };
    Script script;
    ASSERT_TRUE(platform.arm_timer(1, 300ms));
    script.on_tick = [&](TimerId) -> Outcome {
        if (auto status = platform.close_window(); !status)
            return status;
        expect_refused(platform, misuses, "in the step that closed the window");
        expect_done(platform, nothing_to_do, "in the step that closed the window");
        return Outcome::ok();
    };
    ASSERT_TRUE(session.run(script));
    EXPECT_EQ(script.ticked_timers(), (std::vector<TimerId>{1}));

    expect_refused(platform, misuses, "after the event loop");
    expect_done(platform, nothing_to_do, "after the event loop");
    Script after;
    EXPECT_TRUE(platform.run_event_loop(after)) << "the event loop, run again";
    EXPECT_TRUE(after.ticks.empty());
    platform::WindowSpec const spec{"Platform contract", client_area, {0, 0, 0}, {}};
    expect_refused(platform,
                   {{"create_window",
                     [&](platform::Platform& p) { return p.create_window(spec); },
                     {"creating the window", "the program has made its window already"}}},
                   "after the window was closed");
}

ContractCase const cases[] = {
    {"RearmingAnArmedTimerKeepsItsCountdown", rearming_keeps_the_countdown},
    {"DisarmedTimerNeverTicks", disarmed_timer_never_ticks},
    {"EachArmingTicksOnce", each_arming_ticks_once},
    {"ArmedTimerTicksEveryInterval", armed_timer_ticks_every_interval},
    {"EarliestTimerTicksFirst", earliest_timer_ticks_first},
    {"HiddenPictureIsNotDrawnAndTakesNoClick", hidden_picture_is_not_drawn},
    {"ChangesOfOneStepArePaintedAfterIt", changes_of_one_step_are_painted_after_it},
    {"OnlyTheInstanceAndResolutionComeBeforeTheWindow",
     only_the_instance_and_resolution_come_before_the_window, CaseKind::Misuse},
    {"NumbersOutsideTheFramesFailAlike", numbers_outside_the_frames_fail_alike, CaseKind::Misuse},
    {"UnmadePictureFailsAlike", unmade_picture_fails_alike, CaseKind::Misuse},
    {"UnreadablePictureFailsUnderItsStep", unreadable_picture_fails_under_its_step},
    {"TimerIntervalOutsideItsRangeFailsAlike", timer_interval_outside_its_range_fails_alike,
     CaseKind::Misuse},
    {"ClosedWindowRefusesAlike", closed_window_refuses_alike, CaseKind::Misuse},
};

} // namespace

std::span<ContractCase const> contract_cases() {
    return cases;
}

void PrintTo(ContractCase const& contract_case, std::ostream* out) {
    *out << contract_case.name;
}

} // namespace contract
