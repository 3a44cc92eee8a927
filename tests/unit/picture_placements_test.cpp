// What a painter repaints when a picture is shown, hidden, moved or made again: where the
// picture showed before the change and where it shows after it, and nothing for a hidden one.

#include "platform/picture_placements.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace platform {
// For the failure messages.
void PrintTo(PixelRect const& rect, std::ostream* out) {
    *out << rect.width << "x" << rect.height << " at (" << rect.x << "," << rect.y << ")";
}
} // namespace platform

namespace {

using platform::PicturePlacements;
using platform::PixelRect;
using platform::Repaint;
using platform::Visibility;

constexpr platform::PictureId picture = 3;
constexpr PixelRect placed{10, 20, 30, 40};
// Same size as `placed`, since a move passes only a new origin; `made_again` differs in size too.
constexpr PixelRect moved{50, 60, 30, 40};
constexpr PixelRect made_again{5, 5, 20, 10};

// One change applied to a picture that starts out in the state `before`, with what must be
// repainted and the place and visibility it must leave behind.
struct ChangeCase {
    char const* what;
    Visibility before;
    std::function<Repaint(PicturePlacements&)> change;
    // Compared in order: the old place comes before the new one.
    std::vector<PixelRect> repaint;
    PixelRect rect_after;
    Visibility after;
};

std::vector<PixelRect> rects(Repaint const& repaint) {
    return {repaint.begin(), repaint.end()};
}

TEST(PicturePlacements, RepaintWhereThePictureShowedAndWhereItShows) {
    using enum Visibility;
    auto const show = [](PicturePlacements& p) { return p.set_visibility(picture, Shown); };
    auto const hide = [](PicturePlacements& p) { return p.set_visibility(picture, Hidden); };
    auto const move = [](PicturePlacements& p) { return p.move(picture, {moved.x, moved.y}); };
    // Placing an id that already exists replaces its rectangle but keeps its visibility, as the
    // last two cases show.
    auto const make = [](PicturePlacements& p) { return p.place(picture, made_again); };
    std::vector<ChangeCase> const cases{
        {"a hidden picture shown", Hidden, show, {placed}, placed, Shown},
        {"a shown picture shown", Shown, show, {}, placed, Shown},
        {"a shown picture hidden", Shown, hide, {placed}, placed, Hidden},
        {"a hidden picture hidden", Hidden, hide, {}, placed, Hidden},
        {"a shown picture moved", Shown, move, {placed, moved}, moved, Shown},
        {"a hidden picture moved", Hidden, move, {}, moved, Hidden},
        {"a shown picture made again", Shown, make, {placed, made_again}, made_again, Shown},
        {"a hidden picture made again", Hidden, make, {}, made_again, Hidden},
    };
    for (ChangeCase const& change : cases) {
        SCOPED_TRACE(change.what);
        PicturePlacements placements;
        // A new picture starts hidden, so placing it repaints nothing.
        EXPECT_TRUE(rects(placements.place(picture, placed)).empty()) << "made hidden";
        // For cases that start hidden this changes nothing; for the others it shows the picture,
        // and that repaint is not part of the check.
        static_cast<void>(placements.set_visibility(picture, change.before));
        // This call makes the change, so the two checks after it read the state it left.
        EXPECT_EQ(rects(change.change(placements)), change.repaint);
        EXPECT_EQ(placements.rect(picture), change.rect_after);
        EXPECT_EQ(placements.visible(picture), change.after == Shown);
    }
}

TEST(PicturePlacements, ListTheShownPicturesInTheOrderTheyAreDrawn) {
    PicturePlacements placements;
    // The ids go in out of order, so the result shows that drawing follows ascending id and not
    // insertion: 2, then 5, with 9 dropped once hidden.
    for (platform::PictureId id : {5, 2, 9}) {
        // Using the id as the origin ties each rectangle to its picture.
        static_cast<void>(placements.place(id, {id, id, 10, 10}));
        static_cast<void>(placements.set_visibility(id, Visibility::Shown));
    }
    static_cast<void>(placements.set_visibility(9, Visibility::Hidden));
    auto const visible = placements.visible_pictures();
    ASSERT_EQ(visible.size(), 2U);
    EXPECT_EQ(visible[0].picture, 2);
    EXPECT_EQ(visible[0].rect, (PixelRect{2, 2, 10, 10}));
    EXPECT_EQ(visible[1].picture, 5);
}

} // namespace
