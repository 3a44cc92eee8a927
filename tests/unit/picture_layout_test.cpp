// Twips to pixels, and where the window and the pictures land at different screen resolutions.

#include "form_fixture.h"
#include "slideshow/picture_set.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using slideshow::picture_layout;
using slideshow::twips_to_pixels;

TEST(TwipsToPixels, RoundsToTheNearestPixelBothSidesOfZero) {
    struct Case {
        int twips;
        int dpi;
        int pixels;
    };
    // A pixel is 1440 / dpi twips, so at 96 dpi 7 twips are 0.47 pixels and give 0, while 8 are
    // 0.53 and give 1. The negative cases catch a conversion that adds a half and truncates: -45
    // twips at 120 dpi are -3.75 pixels, which that would turn into -3 instead of -4.
    constexpr Case cases[] = {
        {0, 96, 0},           {15, 96, 1},    {-45, 96, -3},    {12945, 96, 863},
        {7, 96, 0},           {8, 96, 1},     {-7, 96, 0},      {-8, 96, -1},
        {12945, 120, 1079},   {-45, 120, -4}, {1560, 144, 156}, {32767, 192, 4369},
        {-32768, 192, -4369},
    };
    for (Case const& c : cases)
        EXPECT_EQ(twips_to_pixels(c.twips, c.dpi), c.pixels) << c.twips << " twips at " << c.dpi;
}

// The pixel places of the sixteen slots at 96 dpi.
constexpr platform::PixelRect pixels_at_96_dpi[] = {
    {0, 84, 225, 467},    {114, 6, 174, 352},   {450, 42, 193, 297},  {54, 150, 340, 507},
    {21, 27, 249, 512},   {300, 18, 525, 379},  {429, 15, 176, 351},  {180, 213, 220, 368},
    {21, 384, 207, 304},  {408, 180, 267, 354}, {213, 180, 196, 370}, {228, 0, 309, 437},
    {483, 270, 268, 273}, {33, 24, 220, 368},   {546, -3, 300, 692},  {312, 276, 300, 405},
};

class PictureLayoutTest : public ShownForm {
protected:
    // Each slot, and its picture on the platform, at the place its twips give at `dpi`, with
    // the picture's own size (its size at 96 dpi).
    void expect_places_at(int dpi) {
        for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
            auto const& layout = picture_layout[slideshow::frame_index(frame)];
            auto const& at_96 = pixels_at_96_dpi[slideshow::frame_index(frame)];
            // Only the origin scales with the resolution; width and height stay those of the 96
            // dpi table. The origin is computed with the function under test, so this check relies
            // on the literal cases of TwipsToPixels.
            platform::PixelRect const expected{twips_to_pixels(layout.left, dpi),
                                               twips_to_pixels(layout.top, dpi), at_96.width,
                                               at_96.height};
            EXPECT_EQ(form().slot(frame).pixels, expected) << "slot " << frame << ", " << dpi;
            // The form's slot and the backend's picture hold separate positions, and a layout that
            // updated just one of them would fail here.
            EXPECT_EQ(fake.picture_origin(frame).x, expected.x) << "picture " << frame;
            EXPECT_EQ(fake.picture_origin(frame).y, expected.y) << "picture " << frame;
        }
    }
};

TEST_F(PictureLayoutTest, LandsOnThePixelColumnsAt96Dpi) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    EXPECT_EQ(fake.window_spec().client, (platform::PixelRect{104, 40, 863, 693}));
    EXPECT_EQ(fake.window_spec().title, "Slideshow");
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        // These are literal pixels, not values converted from twips, so a wrong entry in the
        // layout table shows up here.
        auto const& expected = pixels_at_96_dpi[slideshow::frame_index(frame)];
        EXPECT_EQ(form().slot(frame).pixels, expected) << "slot " << frame;
        EXPECT_EQ(form().slot(frame).name, "Image" + std::to_string(frame));
        EXPECT_EQ(form().timer(frame).name, "Timer" + std::to_string(frame));
        EXPECT_EQ(form().timer(frame).interval, std::chrono::milliseconds{4000});
    }
}

TEST_F(PictureLayoutTest, AtAnotherDpiPlacesFollowTwipsAndPicturesKeepTheirSize) {
    // The resolution has to be set before the form is created, because creation reads it before
    // making the window.
    fake.set_dpi(120); // 12 twips per pixel
    ASSERT_NO_FATAL_FAILURE(show_form());
    EXPECT_EQ(fake.window_spec().client, (platform::PixelRect{130, 50, 1079, 866}));
    expect_places_at(120);
}

// Moved to a screen of 144 dpi and back: at each the client area and the pictures' places
// follow the twips, the pictures keep their size, and what a click hits goes with them.
TEST_F(PictureLayoutTest, ADpiChangeLaysTheWindowOutAgainInTwips) {
    ASSERT_NO_FATAL_FAILURE(show_form());
    fake.schedule_dpi_change(fake::Milliseconds{1000}, 144); // 10 twips per pixel
    run_until(1500);
    // At 10 twips per pixel halves can occur: 12945 twips are 1294.5 pixels, which round to 1295.
    EXPECT_EQ(fake.client_size(), (platform::PixelSize{1295, 1040}));
    EXPECT_EQ(form().slot(1).pixels, (platform::PixelRect{0, 126, 225, 467}));
    expect_places_at(144);
    // Each of these three points would get the opposite answer from the 96 dpi layout: there
    // picture 1 covers y 84 to 551, and the client area ends at 863 by 693. A hit test still using
    // the old places would fail.
    EXPECT_TRUE(form().is_background({100, 100})) << "above picture 1, which begins at y 126";
    EXPECT_TRUE(form().is_background({1000, 1000})) << "inside the larger client area";
    EXPECT_FALSE(form().is_background({100, 580})) << "on picture 1, which ends at y 593";

    // Both moves happen before the first tick at 4 s, so picture 1 is still the visible one at the
    // end.
    fake.schedule_dpi_change(fake::Milliseconds{2000}, 96);
    run_until(2500);
    EXPECT_EQ(fake.client_size(), (platform::PixelSize{863, 693}));
    expect_places_at(96);
    EXPECT_FALSE(form().is_background({100, 100}));
    EXPECT_FALSE(form().is_background({1000, 1000}));
    EXPECT_FALSE(form().closed());
    EXPECT_EQ(fake.visible_pictures(), std::vector<int>{1});
}

// A refusal while laying the window out again is the run-time error that ends the program.
TEST_F(PictureLayoutTest, ARefusedRelayoutFailsTheStep) {
    // Each refusal gets its own backend and form, so the first failure cannot affect the second
    // case.
    for (fake::Call const refused : {fake::Call::ResizeClientArea, fake::Call::MovePicture}) {
        fake::FakeBackend fresh;
        platform::Platform fresh_platform(fresh);
        auto form = slideshow::Form1::create(fresh_platform);
        ASSERT_FALSE(form.is_error());
        ASSERT_TRUE((*form)->show());
        // The refusal is set after the form is shown, so it falls on the new layout and not on
        // start-up.
        fresh.refuse(refused);
        fresh.schedule_dpi_change(fake::Milliseconds{1000}, 144);
        // The run ends at 2 s, before a timer is due, so the error can only come from the change
        // at 1 s.
        auto const status = fresh.advance(**form, fake::Milliseconds{2000});
        ASSERT_TRUE(status.is_error());
        // Platform reports misuses with reasons of its own; this text shows that the call got as
        // far as the backend.
        EXPECT_EQ(status.error().reason, "refused by the fake backend");
    }
}

TEST(PictureSet, EmbedsSixteenJpegsWithEightAndFourteenIdentical) {
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        auto const bytes = slideshow::embedded_picture(frame);
        // The size check comes first because the lines below index the bytes.
        ASSERT_GE(bytes.size(), 4u) << "picture " << frame;
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8) << "picture " << frame << " starts with a JPEG marker";
        // Comparing with lower numbers only takes each pair once. Just the pair 8 and 14 may
        // match, so a picture embedded twice by mistake fails.
        for (int other = 1; other < frame; ++other) {
            auto const other_bytes = slideshow::embedded_picture(other);
            bool const same =
                std::equal(bytes.begin(), bytes.end(), other_bytes.begin(), other_bytes.end());
            EXPECT_EQ(same, other == 8 && frame == 14) << "pictures " << other << ", " << frame;
        }
    }
    // Numbers on either side of 1 to 16 give an empty result instead of reading past the set.
    EXPECT_TRUE(slideshow::embedded_picture(0).empty());
    EXPECT_TRUE(slideshow::embedded_picture(17).empty());
    auto const icon = slideshow::embedded_icon();
    // The icon header is six bytes long, with the type in the 16-bit field at offset 2 and the
    // image count at offset 4. Both are little-endian, so their low bytes are enough for these
    // small values.
    ASSERT_GE(icon.size(), 6u);
    EXPECT_EQ(icon[2], 1) << "an icon resource";
    EXPECT_EQ(icon[4], 3) << "with three images";
}

} // namespace
