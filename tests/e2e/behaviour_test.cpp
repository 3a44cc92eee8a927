// The behaviour every build of the program shares, seen from outside the process: the same
// cases run against the Linux program on an X server and on a Wayland compositor, and the
// Windows programs under Wine.
#include "kit/poll_until.h"
#include "slideshow/picture_set.h"
#include "slideshow_test.h"

#include <X11/keysym.h>
#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

namespace e2e {
namespace {

class BehaviourTest : public SlideshowTest {};

// A resolution set for the desktop, and one the X server reports from its screen's size in
// millimetres, as a server that measures the monitor does.
struct Resolution {
    int setting;  // the desktop's DPI setting
    int measured; // the screen's physical DPI
};

void PrintTo(Resolution const& resolution, std::ostream* out) {
    *out << resolution.setting << " dpi set, " << resolution.measured << " dpi measured";
}

class ResolutionTest : public SlideshowTest, public ::testing::WithParamInterface<Resolution> {
protected:
    int dpi() const override { return GetParam().setting; }
    int physical_dpi() const override { return GetParam().measured; }
};

// Picture 1 at its place on black as soon as the window is there; a background click ends it.
TEST_F(BehaviourTest, ShowsPictureOneAtItsPlaceRightAfterTheStart) {
    auto slideshow = start_showing_picture_one({}, 1s);
    ASSERT_TRUE(slideshow) << slideshow.error();

    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(slideshow->process));
}

// The screen is watched all along, a capture of the whole client area every 40 ms or so: each
// capture shows exactly one picture, the one on screen or the next in the cycle. Picture 1
// stays 8 s from the start; then each picture 4 s after the one before; after picture 16
// comes picture 1 again, then picture 2.
TEST_F(BehaviourTest, ShowsEveryPictureInTurnOnTimeAndWrapsAround) {
    std::vector<int> order;
    for (int frame = 1; frame <= slideshow::frame_count; ++frame)
        order.push_back(frame);
    order.push_back(1);
    order.push_back(2);
    // Each change happened between the start of the last look that did not see it and the end
    // of the look that did, however late a busy machine lets the test look: an interval between
    // two changes is checked against the widest and narrowest it can have been, with `slack`
    // for the program's own lateness. Picture 1 is seen only once the window is painted, a
    // little after the timers started: under Wine about half a second after.
    constexpr auto first_hold = 8000ms;
    constexpr auto hold = 4000ms;
    constexpr auto slack = 250ms;
    constexpr auto first_slack = 1500ms;
    struct Change {
        Clock::time_point after;  // when the last look that did not see it began
        Clock::time_point before; // when the look that saw it ended
    };

    auto slideshow = start_showing_picture_one({}, 1s);
    ASSERT_TRUE(slideshow) << slideshow.error();
    std::vector<Change> seen{{Clock::now(), Clock::now()}};

    auto const deadline = seen.front().before + first_hold + 16 * hold + 5s;
    Clock::time_point last_look = seen.front().before;
    while (seen.size() < order.size() && Clock::now() < deadline) {
        std::this_thread::sleep_for(40ms);
        Clock::time_point const look = Clock::now();
        auto capture = capture_client();
        ASSERT_TRUE(capture) << capture.error();
        Clock::time_point const now = Clock::now();
        int const shown = order[seen.size() - 1];
        int const next = order[seen.size()];
        if (compare(*capture, frames().client(shown), target().tolerance()).none()) {
            last_look = look;
            continue;
        }
        auto const to_next = same_pixels(*capture, frames().client(next), target().tolerance());
        ASSERT_TRUE(to_next) << "after frame " << shown << " was seen "
                             << (now - seen.back().before) / 1ms << " ms ago, the screen shows "
                             << "neither it nor frame " << next << ": " << to_next.message();
        seen.push_back({last_look, now});
        last_look = look;
    }
    ASSERT_EQ(seen.size(), order.size())
        << "the cycle stopped after frame " << order[seen.size() - 1];
    std::string intervals;
    for (std::size_t step = 1; step < seen.size(); ++step) {
        auto const shortest = seen[step].after - seen[step - 1].before;
        auto const longest = seen[step].before - seen[step - 1].after;
        intervals += ' ';
        intervals += std::to_string(((shortest + longest) / 2) / 1ms);
        auto const due = step == 1 ? first_hold : hold;
        auto const early = step == 1 ? first_slack : slack;
        EXPECT_TRUE(longest >= due - early && shortest <= due + slack)
            << "frame " << order[step] << " came " << shortest / 1ms << " to " << longest / 1ms
            << " ms after frame " << order[step - 1] << ", not " << due / 1ms << " ms";
    }
    std::cout << "milliseconds from each frame to the next:" << intervals << "\n";
    ASSERT_TRUE(slideshow->process.running());
    ASSERT_TRUE(click_client(geometry().background_in_client(2)));
    EXPECT_TRUE(ends_cleanly(slideshow->process));
}

// A second start ends at once with status 0 and leaves the first as it was; once the first
// has ended, a start runs normally again.
TEST_F(BehaviourTest, SecondStartEndsAtOnceAndTheFirstRunsOn) {
    auto first = start_showing_picture_one();
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(program_windows().size(), 1U);
    desktop().watch_windows();

    auto second = start_slideshow();
    ASSERT_TRUE(second) << second.error();
    auto const limit = 1s + target().startup_allowance();
    auto const status = second->wait_for_exit(limit);
    ASSERT_TRUE(status) << "the second start still runs after " << limit / 1ms << " ms";
    EXPECT_EQ(status->describe(), exited_with(0));
    EXPECT_EQ(second->error_output(), "");

    EXPECT_TRUE(desktop().take_window_notices().mapped.empty())
        << "the second start showed a window";
    EXPECT_EQ(program_windows().size(), 1U);
    EXPECT_TRUE(first->process.running());
    EXPECT_TRUE(shows_frame(1));
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(first->process));

    auto again = start_showing_picture_one();
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(again->process));
}

// Everything a user does to the window short of a left click on its background leaves the
// slideshow running and the picture as it was; that click ends it.
TEST_F(BehaviourTest, OnlyABackgroundClickEndsIt) {
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();
    Clock::time_point const shown = Clock::now();

    ScreenGeometry const& screen = geometry();
    platform::PixelRect const picture = screen.slot_in_client(1);
    platform::PixelPoint const on_picture = screen.picture_centre_in_client(1);
    platform::PixelPoint const on_background = screen.background_in_client(1);
    platform::PixelRect const client = client_on_screen();

    // Left clicks on the picture, its corners included; drags between picture and background.
    EXPECT_TRUE(click_client(on_picture));
    EXPECT_TRUE(click_client({picture.x, picture.y}));
    EXPECT_TRUE(click_client({picture.x + picture.width - 1, picture.y + picture.height - 1}));
    EXPECT_TRUE(drag(on_picture, on_background));
    EXPECT_TRUE(drag(on_background, on_picture));
    // Other buttons on the background: middle, right, and the wheel.
    for (unsigned int button : {2U, 3U, 4U, 5U})
        EXPECT_TRUE(click_client(on_background, button)) << "button " << button;
    // Keys, with the pointer over the background and over the picture, where the desktop has
    // a keyboard of the tests'.
    for (platform::PixelPoint const point : {on_background, on_picture}) {
        if (!desktop().has_keyboard())
            break;
        EXPECT_TRUE(move_pointer(point));
        for (KeySym key :
             {KeySym{XK_Escape}, KeySym{XK_space}, KeySym{XK_Return}, KeySym{XK_q}, KeySym{XK_F1}})
            EXPECT_TRUE(desktop().press_key(key)) << "keysym " << key;
    }
    // Pointer motion across the whole window and off it.
    for (int step = 0; step <= 20; ++step) {
        EXPECT_TRUE(
            move_pointer({step * (client.width - 1) / 20, step * (client.height - 1) / 20}));
    }
    EXPECT_TRUE(desktop().move_pointer({5, 5}));

    // Picture 2 is due 8 s after the timers started, which was before picture 1 was seen.
    ASSERT_LT(Clock::now() - shown, 7s) << "too slow to tell picture 1 from picture 2";
    EXPECT_FALSE(slideshow->process.wait_for_exit(300ms))
        << "it ended with " << slideshow->process.wait_for_exit(0ms)->describe();
    EXPECT_TRUE(shows_frame(1));

    // Just right of the picture is background.
    ASSERT_TRUE(click_client({picture.x + picture.width, picture.y + picture.height / 2}));
    EXPECT_TRUE(ends_cleanly(slideshow->process));
}

// What the window system sends when the user closes the window ends it as a click does.
TEST_F(BehaviourTest, CloseRequestEndsIt) {
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();

    auto const status = target().request_close(desktop(), slideshow->window);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(ends_cleanly(slideshow->process));
}

// A command line the program is started with, as a screen-saver host or a hostile caller
// gives it; the arguments as the target under test can take them.
struct CommandLine {
    char const* name;
    std::function<std::vector<std::string>(Target const&)> arguments;
};

void PrintTo(CommandLine const& command_line, std::ostream* out) {
    *out << command_line.name;
}

// `arguments` on every target.
std::function<std::vector<std::string>(Target const&)> just(std::vector<std::string> arguments) {
    return [arguments = std::move(arguments)](Target const&) { return arguments; };
}

// `count` arguments in the forms screen-saver hosts and hostile callers use, numbered; where
// the target's command line cannot hold those, `count` one-letter ones.
std::vector<std::string> many_arguments(std::size_t count, Target const& target) {
    std::vector<std::string> arguments;
    char const* const forms[] = {"/s", "/p", "1234", "-c", "/c:5678", "--", "\xff", "x=y"};
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        arguments.push_back(std::string(forms[i % std::size(forms)]) + std::to_string(i));
        length += arguments.back().size() + 1;
    }
    if (length <= target.longest_command_line())
        return arguments;
    std::string_view const letters = "spcaxy";
    arguments.clear();
    for (std::size_t i = 0; i < count; ++i)
        arguments.emplace_back(1, letters[i % letters.size()]);
    return arguments;
}

class CommandLineTest : public SlideshowTest, public ::testing::WithParamInterface<CommandLine> {};

// The program reads no arguments: whatever its command line, it shows the same slideshow as
// with none (picture 1 exactly as decoded, on Linux pixel for pixel), says nothing, and ends
// with a background click. A command line longer than the target's system passes on is
// skipped there.
TEST_P(CommandLineTest, GivesTheSameScreenAsNone) {
    std::vector<std::string> const arguments = GetParam().arguments(target());
    // The arguments and a space between each two.
    std::size_t length = arguments.empty() ? 0 : arguments.size() - 1;
    for (std::string const& argument : arguments)
        length += argument.size();
    if (length > target().longest_command_line())
        GTEST_SKIP() << "a command line of " << length << " characters, longer than "
                     << target().name() << " passes on";

    auto slideshow = start_showing_picture_one(arguments);
    ASSERT_TRUE(slideshow) << slideshow.error();
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(slideshow->process));
    EXPECT_EQ(slideshow->process.standard_output(), "");
    EXPECT_EQ(slideshow->process.error_output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    HostAndHostileCommandLines, CommandLineTest,
    ::testing::Values(
        CommandLine{"None", just({})}, CommandLine{"ScreenSaverShow", just({"/s"})},
        CommandLine{"ScreenSaverShowUpperCase", just({"/S"})},
        CommandLine{"ScreenSaverShowDash", just({"-s"})},
        CommandLine{"ScreenSaverPreviewInAWindow", just({"/p", "1234"})},
        CommandLine{"ScreenSaverPreviewJoinedValue", just({"/p:1234"})},
        CommandLine{"ScreenSaverPreviewNoValue", just({"/p"})},
        CommandLine{"ScreenSaverPreviewValueNotANumber", just({"/p", "window"})},
        CommandLine{"ScreenSaverSettings", just({"/c"})},
        CommandLine{"ScreenSaverSettingsWithAWindow", just({"/c:5678"})},
        CommandLine{"ScreenSaverPassword", just({"/a"})},
        CommandLine{"ScreenSaverPasswordWithAWindow", just({"/a", "1234"})},
        CommandLine{"Help", just({"--help"})},
        CommandLine{"HelpEveryWay", just({"/?", "-h", "--help"})},
        CommandLine{"XToolkitOptions",
                    just({"-display", ":9999", "-geometry", "10x10+0+0", "-iconic"})},
        CommandLine{"Garbage", just({"-x", "garbage", "\xff\xfe", "", "%s%n"})},
        CommandLine{"EmptyArguments", just({"", "", ""})},
        CommandLine{"FormatDirectives", just({"%s%s%s%n%x", "%99999999d"})},
        CommandLine{"InvalidUtf8",
                    just({"\xff\xfe", "\xc3\x28", "\xc0\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80"})},
        CommandLine{"ControlCharacters",
                    just({"\x01\x02\x03", "\x1b[2J\x1b]0;title\x07", "tab\tnew\nline\r", "\x7f"})},
        CommandLine{"LongestArgumentTheTargetTakes",
                    [](Target const& target) {
                        return std::vector<std::string>{
                            std::string(target.longest_argument(), 'a')};
                    }},
        CommandLine{"TenThousandArguments",
                    [](Target const& target) { return many_arguments(10000, target); }}),
    [](::testing::TestParamInfo<CommandLine> const& row) { return std::string(row.param.name); });

// A storm of twenty starts let go at the same instant, in rounds.
struct StartStorm {
    char const* name;
    int rounds;
    // Against the Linux program, also: every start but one has ended within linux_storm_limit
    // of the release, and no process but the survivor creates a window on the server at all,
    // mapped or not. Under Wine a start takes seconds and Wine makes windows of its own.
    bool strict_on_linux;
};

void PrintTo(StartStorm const& storm, std::ostream* out) {
    *out << storm.name;
}

class StartStormTest : public SlideshowTest, public ::testing::WithParamInterface<StartStorm> {};

constexpr int storm_size = 20;
// How soon every second instance of the Linux program has ended. Under the sanitizers each
// start first sets up their shadow memory, which for twenty starts at once on a small machine
// can take longer than the whole second a release build is allowed.
#ifdef SLIDESHOW_SANITIZED
constexpr auto linux_storm_limit = 3000ms;
#else
constexpr auto linux_storm_limit = 1000ms;
#endif

// Each round: one slideshow, and nineteen starts that see it and end with status 0 and
// nothing on stderr; one window mapped, the survivor's, which shows picture 1 in place and
// ends on a background click.
TEST_P(StartStormTest, GivesExactlyOneWindow) {
    StartStorm const& storm = GetParam();
    bool const strict = storm.strict_on_linux && target().name() == "Linux";
    auto const limit = strict ? std::chrono::milliseconds{linux_storm_limit}
                              : 5s + 2 * target().startup_allowance();
    desktop().watch_windows();

    for (int round = 1; round <= storm.rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto gate = StartGate::create();
        ASSERT_TRUE(gate) << gate.error();
        std::vector<ChildProcess> starts;
        for (int start = 0; start < storm_size; ++start) {
            auto slideshow = start_slideshow({}, &*gate);
            ASSERT_TRUE(slideshow) << slideshow.error();
            starts.push_back(std::move(*slideshow));
        }
        gate->open();
        auto const released = Clock::now();
        for (ChildProcess& start : starts)
            ASSERT_TRUE(start.await_exec());

        // Each program window mapped, noted while it is there to be told from Wine's own; and
        // when each start ended, for up to the limit after the release.
        std::vector<WindowId> created;
        std::vector<WindowId> mapped;
        auto const note_windows = [&] {
            WindowNotices notices = desktop().take_window_notices();
            created.insert(created.end(), notices.created.begin(), notices.created.end());
            if (notices.mapped.empty())
                return;
            auto const windows = program_windows();
            for (WindowId const window : notices.mapped) {
                if (std::ranges::find(windows, window) != windows.end() &&
                    std::ranges::find(mapped, window) == mapped.end())
                    mapped.push_back(window);
            }
        };
        std::vector<std::optional<Clock::duration>> ended(starts.size());
        poll_until(
            [&] {
                note_windows();
                int running = 0;
                for (std::size_t i = 0; i < starts.size(); ++i) {
                    if (!ended[i] && starts[i].wait_for_exit(0ms))
                        ended[i] = Clock::now() - released;
                    running += ended[i] ? 0 : 1;
                }
                return running <= 1;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(released + limit - Clock::now()),
            2ms);

        ChildProcess* survivor = nullptr;
        Clock::duration slowest{};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (!ended[i]) {
                EXPECT_EQ(survivor, nullptr)
                    << "more than one start still runs " << limit / 1ms << " ms after the release";
                survivor = &starts[i];
                continue;
            }
            slowest = std::max(slowest, *ended[i]);
            auto const status = starts[i].wait_for_exit(0ms);
            EXPECT_EQ(status->describe(), exited_with(0)) << "start " << i + 1;
            EXPECT_EQ(starts[i].error_output(), "") << "start " << i + 1;
        }
        ASSERT_NE(survivor, nullptr) << "every start ended";
        auto window = wait_for_picture_one(*survivor);
        ASSERT_TRUE(window) << window.error();

        note_windows();
        EXPECT_EQ(mapped, std::vector<WindowId>{*window}) << "program windows mapped in the storm";
        if (strict) {
            EXPECT_EQ(created, std::vector<WindowId>{*window})
                << "windows other than the survivor's were created";
        }
        EXPECT_EQ(program_windows().size(), 1U);

        ASSERT_TRUE(click_client(geometry().background_in_client(1)));
        EXPECT_TRUE(ends_cleanly(*survivor));
        std::cout << "round " << round << ": 1 slideshow, " << storm_size - 1
                  << " ended as second instances, the last " << slowest / 1ms
                  << " ms after the release\n";
    }
}

INSTANTIATE_TEST_SUITE_P(TwentyStartsAtOnce, StartStormTest,
                         ::testing::Values(StartStorm{"OneRound", 1, false},
                                           StartStorm{"FiveRounds", 5, true}),
                         [](::testing::TestParamInfo<StartStorm> const& row) {
                             return std::string(row.param.name);
                         });

// A client point of the background while frame `frame` shows, that frame `frame + 1`'s
// picture covers.
platform::PixelPoint under_next_picture(ScreenGeometry const& geometry, int frame) {
    platform::PixelRect const now = geometry.slot_in_client(frame);
    platform::PixelRect const next = geometry.slot_in_client(frame + 1);
    platform::PixelRect const client{0, 0, geometry.client_on_screen().width,
                                     geometry.client_on_screen().height};
    for (int y = next.y; y < next.y + next.height; y += 4) {
        for (int x = next.x; x < next.x + next.width; x += 4) {
            if (client.contains({x, y}) && !now.contains({x, y}))
                return {x, y};
        }
    }
    ADD_FAILURE() << "picture " << frame + 1 << " lies within picture " << frame;
    return {};
}

// Whether a press was on the background is decided when the button goes down, whatever a
// tick shows before it comes up; the release is judged where and when it comes up. Each press
// comes a little before a tick, reckoned from when the frame before it came on screen.
TEST_F(BehaviourTest, PressCountsAsItLandedWhenTheButtonWentDown) {
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();
    ScreenGeometry const& screen = geometry();

    // Presses at `press`, at `when` or at once; holds the button until frame `next` is on
    // screen, then lets go at `release`. Returns when frame `next` was first seen.
    auto const hold_across_tick = [&](std::optional<Clock::time_point> when,
                                      platform::PixelPoint press, int next,
                                      platform::PixelPoint release) {
        if (when)
            std::this_thread::sleep_until(*when);
        EXPECT_TRUE(move_pointer(press));
        EXPECT_TRUE(button_down());
        EXPECT_TRUE(shows_frame(next - 1)) << "the press came after the tick";
        EXPECT_TRUE(wait_for_frame(next, 10s));
        Clock::time_point const seen = Clock::now();
        EXPECT_TRUE(move_pointer(release));
        EXPECT_TRUE(button_up());
        return seen;
    };
    // After the frame before it came on screen: a second before the tick, which leaves room for
    // the compositors' input and captures (a look on Mutter waits up to 250 ms for a newer
    // frame, KWin's screenshot takes up to 550 ms) on a busy machine.
    constexpr auto before_tick = 3000ms;

    // Pressed on picture 1; the 8 s tick hides it; released on the background.
    Clock::time_point const second =
        hold_across_tick({}, screen.picture_centre_in_client(1), 2, screen.background_in_client(2));
    ASSERT_FALSE(slideshow->process.wait_for_exit(500ms))
        << "a press on the picture closed it: "
        << slideshow->process.wait_for_exit(0ms)->describe();

    // Pressed on the background; the next tick puts picture 3 under the pointer; released there.
    platform::PixelPoint const covered = under_next_picture(screen, 2);
    Clock::time_point const third = hold_across_tick(second + before_tick, covered, 3, covered);
    ASSERT_FALSE(slideshow->process.wait_for_exit(500ms))
        << "a release on the picture closed it: "
        << slideshow->process.wait_for_exit(0ms)->describe();
    EXPECT_TRUE(shows_frame(3));

    // Pressed on the background where the next tick puts picture 4; released on the
    // background: both ends were blank when they happened, so it closes.
    hold_across_tick(third + before_tick, under_next_picture(screen, 3), 4,
                     screen.background_in_client(4));
    EXPECT_TRUE(ends_cleanly(slideshow->process));
}

// A white window of this test's own, put over part of the screen without a window manager.
class Cover {
public:
    Cover(XConnection const& x, platform::PixelRect area) : m_x(x) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(x.display(), DefaultScreen(x.display()));
        m_window =
            XCreateWindow(x.display(), x.root(), area.x, area.y, static_cast<unsigned>(area.width),
                          static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput,
                          nullptr, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(x.display(), m_window);
        XSync(x.display(), False);
    }
    Cover(Cover const&) = delete;
    Cover& operator=(Cover const&) = delete;
    ~Cover() {
        XDestroyWindow(m_x.display(), m_window);
        XSync(m_x.display(), False);
    }

private:
    XConnection const& m_x;
    ::Window m_window = 0;
};

// The X server keeps no copy of a covered window: what reappears is painted again, by the
// program or, under Wine, from the copy Wine keeps of the window. (A Wayland compositor keeps
// every window's buffer: nothing is ever exposed there.)
TEST_F(BehaviourTest, UncoveredPartsArePaintedAgain) {
    if (desktop().x() == nullptr)
        GTEST_SKIP() << "a compositor keeps every window's contents: no part is exposed";
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();
    Clock::time_point const shown = Clock::now();

    // Over the whole window, then over part of the picture and part of the background.
    platform::PixelRect const client = client_on_screen();
    platform::PixelRect const picture = geometry().slot_in_client(1);
    for (platform::PixelRect const area :
         {platform::PixelRect{0, 0, client.x + client.width + 50, client.y + client.height + 50},
          platform::PixelRect{client.x + picture.x + picture.width / 2,
                              client.y + picture.y + picture.height / 2, picture.width,
                              picture.height / 3}}) {
        {
            Cover const cover(x(), area);
            EXPECT_FALSE(shows_frame(1)) << "the cover did not cover";
        }
        EXPECT_TRUE(wait_for_frame(1, 2s));
    }
    // Picture 2 is due 8 s after the timers started, which was before picture 1 was seen.
    ASSERT_LT(Clock::now() - shown, 5s) << "too slow to tell picture 1 from picture 2";
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(slideshow->process));
}

// The window and picture 1's place follow the DPI setting, as the program's layout says, and
// only the setting: a screen's size in millimetres changes nothing. The picture keeps its own
// pixel size.
TEST_P(ResolutionTest, PlacesTheWindowAndPictureOneByTheDpiSetting) {
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();

    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    EXPECT_TRUE(ends_cleanly(slideshow->process));
}

INSTANTIATE_TEST_SUITE_P(DpiSettingAndScreenSize, ResolutionTest,
                         ::testing::Values(Resolution{192, 96}, Resolution{96, 120},
                                           Resolution{96, 72}, Resolution{120, 72}),
                         [](::testing::TestParamInfo<Resolution> const& row) {
                             return "Set" + std::to_string(row.param.setting) + "Measured" +
                                    std::to_string(row.param.measured);
                         });

// At twice the usual resolution (Xft.dpi 192, a Windows scale of 200 %, a Wayland output of
// scale 2) every picture in turn shows one to one, in its own pixels, at its scaled place.
class DoubleResolutionTest : public SlideshowTest {
protected:
    int dpi() const override { return 192; }
};

TEST_F(DoubleResolutionTest, ShowsEveryPictureOneToOneAtItsScaledPlace) {
    auto slideshow = start_showing_picture_one();
    ASSERT_TRUE(slideshow) << slideshow.error();
    // Picture 2 comes 8 s after the start, each later one 4 s after the one before.
    for (int frame = 2; frame <= slideshow::frame_count; ++frame)
        ASSERT_TRUE(wait_for_frame(frame, frame == 2 ? 10s : 6s)) << "frame " << frame;
    ASSERT_TRUE(click_client(geometry().background_in_client(slideshow::frame_count)));
    EXPECT_TRUE(ends_cleanly(slideshow->process));
}

} // namespace
} // namespace e2e
