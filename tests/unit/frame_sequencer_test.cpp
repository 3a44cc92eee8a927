// The slideshow's timing, driven through Form1 on a fake clock.

#include "form_fixture.h"

#include <string>
#include <vector>

namespace {

using fake::Milliseconds;
using slideshow::frame_count;
using slideshow::next_frame;

// The fixture advances a fake clock, so the tests can stop at an exact millisecond and ask which
// picture shows and which timer is armed.
class FrameSequencerTest : public ShownForm {};

struct Moment {
    long long at_ms;
    int visible;
    int armed;
};

// Picture 1 holds for two intervals on the first pass; after that each picture k shows at
// 4k s and the cycle repeats every 64 s.
std::vector<Moment> timing_table() {
    // The tick at 4 s is timer 1's and shows picture 1 again, so only the armed timer changes,
    // from 1 to 2. After that the tick of timer k shows picture k and arms the next timer.
    std::vector<Moment> table{{0, 1, 1}, {4000, 1, 2}};
    for (int frame = 2; frame <= frame_count; ++frame)
        table.push_back({4000LL * frame, frame, next_frame(frame)});
    // These rows cross the wrap: timer 16 fires at 64 s and arms timer 1, whose tick brings
    // picture 1 back at 68 s, this time for a single interval.
    table.push_back({68000, 1, 2});
    table.push_back({72000, 2, 3});
    return table;
}

TEST_F(FrameSequencerTest, FollowsTheTimingTableWithNoEarlyTicks) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    int previous_visible = 1;
    int previous_armed = 1;
    for (Moment const& moment : timing_table()) {
        SCOPED_TRACE("t = " + std::to_string(moment.at_ms) + " ms");
        if (moment.at_ms > 0) {
            // One millisecond before each moment the previous row must still hold, so an early
            // tick fails here. At 7999 ms, for example, picture 1 and timer 2 are expected.
            run_until(moment.at_ms - 1);
            EXPECT_EQ(fake.visible_pictures(), std::vector<int>{previous_visible});
            EXPECT_EQ(fake.armed_timers(), std::vector<int>{previous_armed});
        }
        run_until(moment.at_ms);
        EXPECT_EQ(fake.visible_pictures(), std::vector<int>{moment.visible});
        EXPECT_EQ(fake.armed_timers(), std::vector<int>{moment.armed});
        for (int frame = 1; frame <= frame_count; ++frame) {
            EXPECT_EQ(form().slot(frame).visible, frame == moment.visible);
            EXPECT_EQ(form().timer(frame).armed, frame == moment.armed);
        }
        previous_visible = moment.visible;
        previous_armed = moment.armed;
    }
}

TEST_F(FrameSequencerTest, ScreenShowsExactlyOnePictureAtATimeForTwoCycles) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    run_until(2 * 64000 + 8000);
    std::vector<fake::ScreenChange> expected{{Milliseconds{0}, {1}}};
    // The list resumes at 8 s because the tick at 4 s leaves picture 1 on screen and must add no
    // change.
    for (long long at = 8000; at <= 2 * 64000 + 8000; at += 4000) {
        // At 8000 ms this gives (2 - 1) % 16 + 1 = 2, at 64000 ms picture 16, and at 68000 ms (17
        // - 1) % 16 + 1 = 1.
        int const picture = static_cast<int>((at / 4000 - 1) % frame_count) + 1;
        expected.push_back({Milliseconds{at}, {picture}});
    }
    // The sizes must agree before the loop indexes both lists. An extra entry, such as a moment
    // with no picture or with two, also fails here.
    ASSERT_EQ(fake.screen_changes().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fake.screen_changes()[i].at, expected[i].at) << "change " << i;
        EXPECT_EQ(fake.screen_changes()[i].visible_pictures, expected[i].visible_pictures)
            << "change " << i;
    }
}

TEST_F(FrameSequencerTest, TimerOneCountsFromCreationEvenWhenDecodingTakesTime) {
    fake.set_decode_duration(Milliseconds{100});
    ASSERT_NO_FATAL_FAILURE(show_form());
    // Sixteen pictures at 100 ms each put the clock at 1600 ms when the load step arms timer 1 a
    // second time. That must not restart its count, or the first tick would come at 5600 ms.
    ASSERT_EQ(fake.now(), Milliseconds{1600});
    run_until(3999);
    EXPECT_EQ(fake.armed_timers(), std::vector<int>{1});
    run_until(4000);
    EXPECT_EQ(fake.armed_timers(), std::vector<int>{2});
    run_until(8000);
    EXPECT_EQ(fake.visible_pictures(), std::vector<int>{2});
}

TEST_F(FrameSequencerTest, LateTickDelaysEveryLaterFrameByTheSameAmount) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    run_until(11000);
    fake.delay_next_tick(Milliseconds{250}); // the tick due at 12 s
    run_until(40000);
    auto const& changes = fake.screen_changes();
    // Indexed by picture number, so entry 0 stays unused, and -1 marks a picture that has not
    // appeared.
    std::vector<long long> picture_times(frame_count + 1, -1);
    for (auto const& change : changes)
        picture_times[static_cast<std::size_t>(change.visible_pictures.at(0))] = change.at.count();
    EXPECT_EQ(picture_times[2], 8000);
    // The late tick shows picture 3 and only then arms timer 4, which counts its full 4000 ms from
    // there. Picture 4 therefore comes at 16250 ms, and the delay is neither made up nor
    // increased.
    EXPECT_EQ(picture_times[3], 12250);
    for (int frame = 4; frame <= 9; ++frame)
        EXPECT_EQ(picture_times[static_cast<std::size_t>(frame)], 4000LL * frame + 250)
            << "picture " << frame;
}

TEST_F(FrameSequencerTest, CreationAndLoadStepRunInOrder) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    std::vector<std::string> expected{"screen dpi", "create window"};
    // Creation arms all sixteen timers before the first picture is decoded; the load step then
    // leaves only timer 1 armed.
    for (int frame = 1; frame <= frame_count; ++frame)
        expected.push_back("arm " + std::to_string(frame));
    for (int frame = 1; frame <= frame_count; ++frame)
        expected.push_back("create picture " + std::to_string(frame));
    expected.emplace_back("show picture 1");
    for (int frame = 2; frame <= frame_count; ++frame)
        expected.push_back("hide picture " + std::to_string(frame));
    expected.emplace_back("arm 1");
    for (int frame = 2; frame <= frame_count; ++frame)
        expected.push_back("disarm " + std::to_string(frame));
    expected.emplace_back("enable input");
    expected.emplace_back("show window");
    EXPECT_EQ(fake.calls(), expected);
}

TEST_F(FrameSequencerTest, EachTickSetsAllSixteenSlotsAndTimersInAscendingOrder) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    std::size_t const before = fake.calls().size();
    run_until(64000); // the tick of timer 16, which wraps to timer 1
    std::vector<std::string> const last_tick(fake.calls().end() - 32, fake.calls().end());
    std::vector<std::string> expected;
    for (int j = 1; j <= frame_count; ++j) {
        std::string const number = std::to_string(j);
        // Within a tick each picture call is followed by the timer call of the same number, unlike
        // the load step, which goes through all the pictures first.
        expected.push_back(std::string{j == 16 ? "show picture " : "hide picture "}.append(number));
        expected.push_back(std::string{j == 1 ? "arm " : "disarm "}.append(number));
    }
    EXPECT_EQ(last_tick, expected);
    // The ticks from 4 s to 64 s number sixteen, and each makes 32 calls, even for slots and
    // timers whose state stays the same.
    EXPECT_EQ(fake.calls().size() - before, 16u * 32u);
}

} // namespace
