// What a click hits: only a press and release both on the black background close Form1.

#include "form_fixture.h"

#include <optional>
#include <string>

namespace {

using fake::Milliseconds;
using platform::PixelPoint;

class FormClickTest : public ShownForm {};

struct ClickCase {
    char const* what;
    PixelPoint press;
    PixelPoint release;
    bool closes;
    // Then a release with no press before it, told to the window as a platform that does not
    // drop such a release would.
    std::optional<PixelPoint> lone_release = {};
};

// Picture 1 is shown at (0, 84), 225 x 467 pixels; the client area is 863 x 693.
constexpr ClickCase clicks_on_picture_one[] = {
    {"background", {500, 600}, {500, 600}, true},
    {"picture's top-left pixel", {0, 84}, {0, 84}, false},
    {"picture's last column", {224, 300}, {224, 300}, false},
    {"just right of the picture", {225, 300}, {225, 300}, true},
    {"just above the picture", {100, 83}, {100, 83}, true},
    {"picture's last row", {100, 550}, {100, 550}, false},
    {"just below the picture", {100, 551}, {100, 551}, true},
    {"where hidden picture 6 lies", {600, 100}, {600, 100}, true},
    {"press on picture, release on background", {100, 300}, {500, 600}, false},
    {"press on background, release on picture", {500, 600}, {100, 300}, false},
    {"as above, then a lone release", {500, 600}, {100, 300}, false, PixelPoint{500, 600}},
    {"release left of the window", {500, 600}, {-5, 600}, false},
    {"release below the window", {500, 600}, {500, 693}, false},
    {"client area's last pixel", {862, 692}, {862, 692}, true},
};

// The edge cases follow from the rectangle: columns 0 to 224 and rows 84 to 550 belong to picture
// 1, as 84 + 467 = 551 is the first row below it. A release at y = 693 is already outside the
// client area, whose last row is 692.
TEST_F(FormClickTest, OnlyBackgroundClicksClose) {
    for (ClickCase const& click : clicks_on_picture_one) {
        SCOPED_TRACE(click.what);
        // Each case needs its own window, since a click that closes it would end the run for the
        // cases after it.
        fake::FakeBackend fresh;
        platform::Platform fresh_platform(fresh);
        auto form = slideshow::Form1::create(fresh_platform);
        ASSERT_FALSE(form.is_error());
        ASSERT_TRUE((*form)->show());
        // One second is well before the first tick at 8 s, so picture 1 is the one being hit.
        fresh.schedule_click(Milliseconds{1000}, click.press, click.release);
        ASSERT_TRUE(fresh.advance(**form, Milliseconds{2000}));
        if (click.lone_release) {
            // The release on the picture must have used up the press. If the form still remembered
            // it, this release on the background would complete a click and close the window.
            ASSERT_TRUE((*form)->on_release(*click.lone_release));
        }
        EXPECT_EQ(fresh.window_closed(), click.closes);
        EXPECT_EQ((*form)->closed(), click.closes);
    }
}

// The button held across the 8 s tick that hides picture 1 and shows picture 2 at (114, 6),
// 174 x 352: where the press landed counts as it was when the button went down.
struct HeldClickCase {
    char const* what;
    PixelPoint press;   // at 7.5 s
    PixelPoint release; // at 8.5 s
    bool closes;
};

// Picture 2 covers columns 114 to 287, so x = 50 lies to its left, but within picture 1.
constexpr PixelPoint on_picture_one{50, 300}; // background once picture 2 shows
// Above picture 1, which starts at row 84, and inside picture 2, which starts at row 6.
constexpr PixelPoint under_picture_two{250, 50};
constexpr PixelPoint background{500, 600};

constexpr HeldClickCase clicks_held_across_the_tick[] = {
    {"press on picture 1, released where it was", on_picture_one, on_picture_one, false},
    {"press on picture 1, released on the background", on_picture_one, background, false},
    {"press on background, released on picture 2 come under it", under_picture_two,
     under_picture_two, false},
    {"press on background where picture 2 comes, released on the background", under_picture_two,
     background, true},
    {"press on the background, released on picture 2", background, under_picture_two, false},
    {"press and release on the background", background, background, true},
};

TEST_F(FormClickTest, PressIsJudgedWhenTheButtonGoesDown) {
    for (HeldClickCase const& click : clicks_held_across_the_tick) {
        SCOPED_TRACE(click.what);
        fake::FakeBackend fresh;
        platform::Platform fresh_platform(fresh);
        auto form = slideshow::Form1::create(fresh_platform);
        ASSERT_FALSE(form.is_error());
        ASSERT_TRUE((*form)->show());
        // The tick at 8000 falls between the two events, so the press meets picture 1 and the
        // release picture 2.
        fresh.schedule_press(Milliseconds{7500}, click.press);
        fresh.schedule_release(Milliseconds{8500}, click.release);
        ASSERT_TRUE(fresh.advance(**form, Milliseconds{9000}));
        EXPECT_EQ(fresh.window_closed(), click.closes);
        // Proves that the tick really changed the picture during the hold. A closed window has no
        // visible pictures, so this applies only to the cases that stay open.
        if (!click.closes) {
            EXPECT_EQ(fresh.visible_pictures(), std::vector<int>{2});
        }
    }
}

// The last pixel is (287, 357), from 114 + 174 - 1 and 6 + 352 - 1; one column further is
// background.
TEST_F(FormClickTest, HitTestFollowsTheVisiblePicture) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    run_until(9000); // picture 2 at (114, 6), 174 x 352
    EXPECT_FALSE(form().is_background({114, 6}));
    EXPECT_FALSE(form().is_background({287, 357}));
    EXPECT_TRUE(form().is_background({288, 357}));
    EXPECT_TRUE(form().is_background({50, 300})) << "picture 1 is hidden now";
}

// Pictures 8 and 14 must be hit by position, not by content. (399, 580) is the last pixel of
// picture 8 and becomes background once picture 14 shows, which ends at (252, 391).
TEST_F(FormClickTest, SameDecodedPictureHitsAtEachOfItsPlaces) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    run_until(33000); // picture 8 at (180, 213), 220 x 368
    EXPECT_FALSE(form().is_background({180, 213}));
    EXPECT_TRUE(form().is_background({33, 24}));
    run_until(57000); // picture 14, the same picture at (33, 24)
    EXPECT_FALSE(form().is_background({33, 24}));
    EXPECT_TRUE(form().is_background({399, 580}));
}

// Three rows lie above the client area, so the last row is -3 + 692 - 1 = 688 and the hit area
// must not be shifted down to start at 0.
TEST_F(FormClickTest, PictureFifteenIsCutAtTheTopEdge) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    run_until(61000); // picture 15 at (546, -3), 300 x 692
    EXPECT_FALSE(form().is_background({546, 0}));
    EXPECT_FALSE(form().is_background({845, 688}));
    EXPECT_TRUE(form().is_background({845, 689}));
}

// The clock must stay at the click, far short of the stop time, and closing must be the last call
// made, with no timer or picture call after it.
TEST_F(FormClickTest, BackgroundClickBetweenTicksEndsBeforeTheNextTick) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    fake.schedule_click(Milliseconds{5000}, {700, 650}, {700, 650});
    fake.stop_loop_at(Milliseconds{60000});
    ASSERT_TRUE(platform.run_event_loop(form()));
    EXPECT_TRUE(fake.window_closed());
    EXPECT_EQ(fake.now(), Milliseconds{5000});
    EXPECT_EQ(fake.calls().back(), "close window");
    EXPECT_TRUE(fake.armed_timers().empty());
}

// Uses no press or release, so the close can't depend on a hit test.
TEST_F(FormClickTest, CloseRequestClosesLikeABackgroundClick) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    fake.schedule_close_request(Milliseconds{2500});
    fake.stop_loop_at(Milliseconds{60000});
    ASSERT_TRUE(platform.run_event_loop(form()));
    EXPECT_TRUE(fake.window_closed());
    EXPECT_EQ(fake.now(), Milliseconds{2500});
}

// Fifteen clicks, from 500 to 7500 ms, must neither close the form nor put off the tick at 8000,
// which still brings picture 2.
TEST_F(FormClickTest, PictureClicksLeaveTheSlideshowRunning) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    for (long long at = 500; at < 8000; at += 500)
        fake.schedule_click(Milliseconds{at}, {100, 300}, {100, 300});
    run_until(8000);
    EXPECT_FALSE(fake.window_closed());
    EXPECT_EQ(fake.visible_pictures(), std::vector<int>{2});
}

} // namespace
