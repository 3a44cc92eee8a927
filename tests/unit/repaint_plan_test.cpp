#include "platform/repaint_plan.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr PixelSize client{12, 8};

// The client area as characters: '.' untouched, 'B' black, a digit for a picture.
using Canvas = std::vector<std::string>;

Canvas blank() {
    return Canvas(static_cast<std::size_t>(client.height),
                  std::string(static_cast<std::size_t>(client.width), '.'));
}

void fill(Canvas& canvas, PixelRect rect, char ink) {
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            canvas[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = ink;
}

bool inside_client(PixelRect rect) {
    return rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
           rect.x + rect.width <= client.width && rect.y + rect.height <= client.height;
}

// What the window must show afterwards: every damaged pixel with its final colour, the last
// visible picture over a pixel winning.
Canvas expected(std::vector<PixelRect> const& dirty, std::vector<PictureArea> const& visible) {
    Canvas canvas = blank();
    for (int y = 0; y < client.height; ++y) {
        for (int x = 0; x < client.width; ++x) {
            bool damaged = false;
            for (PixelRect const& rect : dirty)
                damaged = damaged || rect.contains({x, y});
            if (!damaged)
                continue;
            char ink = 'B';
            for (PictureArea const& picture : visible) {
                if (picture.rect.contains({x, y}))
                    ink = static_cast<char>('0' + picture.picture);
            }
            canvas[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = ink;
        }
    }
    return canvas;
}

TEST(RepaintPlan, PaintsEachDamagedPixelOnceWithItsFinalColour) {
    struct Case {
        char const* name;
        std::vector<PixelRect> dirty;
        std::vector<PictureArea> visible;
        std::vector<PixelRect> exposed{}; // black already, as the server leaves them
    };
    std::vector<Case> const cases{
        {"picture inside the damage", {{0, 0, 12, 8}}, {{1, {2, 1, 4, 3}}}},
        {"damage inside the picture", {{3, 2, 2, 2}}, {{1, {2, 1, 4, 3}}}},
        {"damage across a picture edge", {{4, 0, 6, 5}}, {{2, {2, 1, 4, 3}}}},
        {"no picture visible", {{1, 1, 3, 3}, {6, 4, 5, 2}}, {}},
        // A tick: the old picture's place and the new one's, the new one visible.
        {"tick, overlapping places", {{0, 0, 5, 6}, {3, 2, 6, 5}}, {{4, {3, 2, 6, 5}}}},
        {"picture above the client area", {{0, 0, 12, 8}}, {{5, {8, -3, 3, 6}}}},
        {"damage beyond the client area", {{-4, -4, 30, 30}, {20, 20, 3, 3}}, {{6, {10, 6, 5, 5}}}},
        {"two pictures, the later on top", {{0, 0, 12, 8}}, {{1, {1, 1, 5, 5}}, {2, {4, 3, 5, 4}}}},
        {"empty damage", {{3, 3, 0, 4}}, {{1, {0, 0, 12, 8}}}},
        // Parts of the lower picture inside larger parts must not end up over the upper one.
        {"two pictures, damage inside damage",
         {{0, 0, 12, 8}, {3, 2, 4, 4}},
         {{1, {1, 1, 5, 5}}, {2, {4, 3, 5, 4}}}},
        {"two pictures, the upper one's place then the whole area",
         {{4, 3, 5, 4}, {0, 0, 12, 8}},
         {{1, {1, 1, 5, 5}}, {2, {4, 3, 5, 4}}}},
        {"two pictures, damage then exposure",
         {{0, 0, 12, 8}},
         {{1, {1, 1, 5, 5}}, {2, {4, 3, 5, 4}}},
         {{2, 2, 6, 4}}},
        {"exposure only", {}, {{3, {2, 1, 4, 3}}}, {{0, 0, 12, 8}}},
    };
    for (Case const& c : cases) {
        RepaintPlan const plan = plan_repaint(c.dirty, client, c.visible, c.exposed);
        Canvas painted = blank();
        for (PixelRect const& rect : c.exposed)
            fill(painted, intersect(rect, {0, 0, client.width, client.height}), 'B');
        for (PixelRect const& rect : plan.black) {
            EXPECT_TRUE(inside_client(rect)) << c.name;
            for (PictureArea const& picture : c.visible) {
                PixelRect const overlap = intersect(rect, picture.rect);
                // Black over a visible picture would flash before the picture is put back.
                EXPECT_TRUE(overlap.width == 0 || overlap.height == 0) << c.name;
            }
            fill(painted, rect, 'B');
        }
        for (PictureArea const& part : plan.pictures) {
            EXPECT_TRUE(inside_client(part.rect)) << c.name;
            fill(painted, part.rect, static_cast<char>('0' + part.picture));
        }
        std::vector<PixelRect> damaged = c.dirty;
        damaged.insert(damaged.end(), c.exposed.begin(), c.exposed.end());
        EXPECT_EQ(painted, expected(damaged, c.visible)) << c.name;
    }
}

// A tick repaints the old picture's place and the new one's: black only where the old one
// was, and the new picture put once, not again for its part in the old one's place.
TEST(RepaintPlan, ATickPutsTheNewPictureOnceAndBlacksOnlyTheOldPlace) {
    PixelRect const old_place{0, 0, 5, 6};
    PixelRect const new_place{3, 2, 6, 5};
    std::vector<PixelRect> const dirty{old_place, new_place};
    std::vector<PictureArea> const visible{{4, new_place}};
    RepaintPlan const plan = plan_repaint(dirty, client, visible);
    ASSERT_EQ(plan.pictures.size(), 1u);
    EXPECT_EQ(plan.pictures[0].rect, new_place);
    int black = 0;
    for (PixelRect const& rect : plan.black)
        black += rect.width * rect.height;
    PixelRect const overlap = intersect(old_place, new_place);
    EXPECT_EQ(black, old_place.width * old_place.height - overlap.width * overlap.height);
}

// The first exposure of the window: the server has made it all black, and the picture shown
// before it is put once, with no black drawn.
TEST(RepaintPlan, AnExposedWindowGetsItsPictureOnceAndNoBlack) {
    PixelRect const shown{2, 1, 4, 3};
    std::vector<PixelRect> const dirty{shown};
    std::vector<PictureArea> const visible{{1, shown}};
    std::vector<PixelRect> const exposed{{0, 0, 12, 8}};
    RepaintPlan const plan = plan_repaint(dirty, client, visible, exposed);
    EXPECT_TRUE(plan.black.empty());
    ASSERT_EQ(plan.pictures.size(), 1u);
    EXPECT_EQ(plan.pictures[0].rect, shown);
}

TEST(RepaintPlan, SubtractingLeavesDisjointPiecesCoveringTheRest) {
    PixelRect const from{0, 0, 10, 10};
    struct Case {
        PixelRect hole;
        std::size_t pieces;
    };
    Case const cases[] = {
        {{3, 3, 4, 4}, 4},     // a hole in the middle: a ring of four
        {{-5, -5, 30, 30}, 0}, // covers it all
        {{20, 20, 5, 5}, 1},   // misses it
        {{0, 0, 10, 4}, 1},    // the top band
        {{8, -2, 5, 14}, 1},   // the right edge
    };
    for (Case const& c : cases) {
        auto const pieces = subtract(from, c.hole);
        EXPECT_EQ(pieces.size(), c.pieces);
        int area = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            area += pieces[i].width * pieces[i].height;
            EXPECT_EQ(intersect(pieces[i], c.hole).width * intersect(pieces[i], c.hole).height, 0);
            for (std::size_t j = i + 1; j < pieces.size(); ++j) {
                PixelRect const overlap = intersect(pieces[i], pieces[j]);
                EXPECT_EQ(overlap.width * overlap.height, 0);
            }
        }
        PixelRect const inner = intersect(from, c.hole);
        EXPECT_EQ(area, 100 - inner.width * inner.height);
    }
}

// Damage kept for the next paint: each area clipped to the window, none for one outside it,
// and the whole window in place of a list grown past what is worth drawing piece by piece.
TEST(RepaintPlan, DamageIsClippedToTheWindowAndManyAreasBecomeTheWholeWindow) {
    PixelRect const whole{0, 0, client.width, client.height};
    struct Case {
        char const* name;
        std::vector<PixelRect> added;
        std::vector<PixelRect> kept;
    };
    std::vector<Case> const cases{
        {"inside", {{2, 1, 4, 3}}, {{2, 1, 4, 3}}},
        {"across the bottom right corner", {{10, 6, 5, 5}}, {{10, 6, 2, 2}}},
        {"left of the window", {{-4, 2, 4, 3}}, {}},
        {"empty", {{3, 3, 0, 2}}, {}},
        {"64 areas", std::vector<PixelRect>(64, {1, 1, 1, 1}),
         std::vector<PixelRect>(64, {1, 1, 1, 1})},
        {"65 areas", std::vector<PixelRect>(65, {1, 1, 1, 1}), {whole}},
    };
    for (Case const& c : cases) {
        std::vector<PixelRect> areas;
        for (PixelRect const& rect : c.added)
            add_damage(areas, rect, client);
        EXPECT_EQ(areas, c.kept) << c.name;
    }
}

} // namespace
} // namespace platform
