#include "frame_probe.h"
#include "kit/xtest_input.h"
#include "reliability_test.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

namespace reliability {
namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int click_count = 1000;
constexpr int key_count = 300;
constexpr int motion_count = 700;
// No input this close to a change: the picture under the pointer may be about to go, and the
// looks at the screen should come close together.
constexpr auto change_guard = 300ms;
constexpr auto tolerance = 100ms;
// Two thousand inputs in 50 s, leaving room for the pauses around the changes.
constexpr auto input_step = 25ms;

// When frame `frame` comes on screen in the first cycle, after the start: picture k at 4k s
// for k = 2..16, then picture 1 again at 68 s.
std::chrono::milliseconds change_time(int frame) {
    return frame == 1 ? 68s : std::chrono::milliseconds{4000 * frame};
}

int scheduled_frame(Clock::duration since_start) {
    if (since_start >= change_time(1))
        return 1;
    for (int frame = 16; frame >= 2; --frame) {
        if (since_start >= change_time(frame))
            return frame;
    }
    return 1;
}

bool near_a_change(Clock::duration since_start) {
    for (int frame = 1; frame <= platform::frame_count; ++frame) {
        auto const from_change = since_start - change_time(frame);
        if (from_change > -change_guard && from_change < change_guard)
            return true;
    }
    return false;
}

// What the probe saw around one change.
struct Change {
    int frame = 0;
    Clock::duration last_before{}; // the last look that still showed the frame before
    Clock::duration first_after{}; // the first look that showed this frame
};

class InputStormTest : public ReliabilityTest {};

// A whole cycle under a storm of input: left clicks all over the visible picture, key presses,
// pointer motion everywhere. The slideshow keeps its schedule, every change within 100 ms of
// its time, stays up, and then ends at once on one click on the background.
TEST_F(InputStormTest, KeepsItsScheduleUnderAStormOfInput) {
    auto probe = FrameProbe::create(x(), frames());
    ASSERT_TRUE(probe) << probe.error();
    use_user(15);
    auto slideshow = start_slideshow();
    ASSERT_TRUE(slideshow) << slideshow.error();
    ASSERT_TRUE(wait_for_own_window(*slideshow));
    ASSERT_TRUE(wait_for_frame(1));

    // The storm, shuffled: each input in turn, one every `input_step`, none near a change.
    enum class Input { Click, Key, Motion };
    std::vector<Input> storm;
    storm.insert(storm.end(), click_count, Input::Click);
    storm.insert(storm.end(), key_count, Input::Key);
    storm.insert(storm.end(), motion_count, Input::Motion);
    std::mt19937 random(20260101);
    std::shuffle(storm.begin(), storm.end(), random);
    std::vector<KeySym> const keys{XK_Escape, XK_space, XK_Return, XK_q,    XK_x,
                                   XK_F1,     XK_Tab,   XK_Left,   XK_Down, XK_BackSpace};
    auto const end = change_time(1) + 1s;
    int clicks = 0, presses = 0, motions = 0, unknown_looks = 0;
    std::size_t next = 0;
    std::vector<Change> changes;
    int on_screen = 1;
    Clock::duration last_seen{};
    auto next_input = slideshow->elapsed();
    for (auto now = slideshow->elapsed(); now < end; now = slideshow->elapsed()) {
        // Look first: a click must aim at what is on screen.
        auto const look_start = slideshow->elapsed();
        auto seen = (*probe)->frame_on_screen();
        ASSERT_TRUE(seen) << seen.error();
        auto const look_end = slideshow->elapsed();
        if (!*seen) {
            ++unknown_looks;
        } else {
            if (**seen != on_screen) {
                changes.push_back({**seen, last_seen, look_end});
                on_screen = **seen;
            }
            last_seen = look_start;
        }
        ASSERT_TRUE(slideshow->running())
            << "the slideshow ended during the storm after " << clicks
            << " clicks: " << slideshow->wait_for_exit(0ms)->describe();
        // Around a change only the looks go on, so that they come close together.
        if (next == storm.size() || now < next_input || near_a_change(now)) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        switch (storm[next]) {
        case Input::Click: {
            if (!*seen || **seen != scheduled_frame(now))
                continue; // it could land on the next picture's background
            platform::PixelRect const slot = geometry().slot_in_client(on_screen);
            platform::PixelPoint const point{
                std::uniform_int_distribution<int>(
                    std::max(0, slot.x),
                    std::min(geometry().client_on_screen().width, slot.x + slot.width) - 1)(random),
                std::uniform_int_distribution<int>(
                    std::max(0, slot.y),
                    std::min(geometry().client_on_screen().height, slot.y + slot.height) -
                        1)(random)};
            ASSERT_TRUE(click_client(point));
            ++clicks;
            break;
        }
        case Input::Key:
            ASSERT_TRUE(kit::press_key(x(), keys[static_cast<std::size_t>(presses) % keys.size()]));
            ++presses;
            break;
        case Input::Motion:
            ASSERT_TRUE(
                kit::move_pointer(x(), {std::uniform_int_distribution<int>(0, 1279)(random),
                                        std::uniform_int_distribution<int>(0, 799)(random)}));
            ++motions;
            break;
        }
        ++next;
        next_input += input_step;
    }
    std::printf("storm: %d clicks on the picture, %d key presses, %d motions; %d looks "
                "between frames\n",
                clicks, presses, motions, unknown_looks);
    EXPECT_EQ(next, storm.size()) << "the storm did not fit in the cycle";

    // Each timer counts from the handling of the tick that armed it, so a tick the system
    // runs late delays every later change by as much: the program's schedule is each change
    // 4 s after the one before, and the first 8 s after the start. The offsets from the
    // start are printed too. A change happened between the last look that did not show it
    // and the first that did.
    std::vector<int> seen_frames;
    Change previous{1, 0ms, 0ms};
    Clock::duration previous_due = 0ms;
    for (Change const& change : changes) {
        seen_frames.push_back(change.frame);
        auto const due = change_time(change.frame);
        auto const interval = due - previous_due;
        auto const shortest = change.last_before - previous.first_after;
        auto const longest = change.first_after - previous.last_before;
        std::printf("picture %2d: %+6.1f to %+6.1f ms from %4.1f s after the start; "
                    "%6.1f to %6.1f ms after the change before\n",
                    change.frame, Milliseconds(change.last_before - due).count(),
                    Milliseconds(change.first_after - due).count(),
                    std::chrono::duration<double>(due).count(), Milliseconds(shortest).count(),
                    Milliseconds(longest).count());
        EXPECT_GE(shortest, interval - tolerance) << "picture " << change.frame << " early";
        EXPECT_LE(longest, interval + tolerance) << "picture " << change.frame << " late";
        previous = change;
        previous_due = due;
    }
    std::vector<int> const expected{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1};
    EXPECT_EQ(seen_frames, expected);

    ASSERT_TRUE(slideshow->running());
    ASSERT_TRUE(click_client(geometry().background_in_client(1)));
    auto const clicked = Clock::now();
    ASSERT_TRUE(slideshow->wait_for_exit(1s)) << "still running 1 s after the background click";
    std::printf("ended %.1f ms after the background click\n",
                Milliseconds(Clock::now() - clicked).count());
    EXPECT_TRUE(ends_cleanly(*slideshow, 0ms));
}

} // namespace
} // namespace reliability
