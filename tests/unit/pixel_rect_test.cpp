// Rectangle arithmetic of the seam: where two rectangles meet.

#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

using platform::PixelRect;

TEST(PixelRectIntersect, KeepsTheCommonPartOrNothing) {
    struct Case {
        PixelRect a;
        PixelRect b;
        PixelRect common;
    };
    constexpr Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},   // overlapping corners
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},     // one inside the other
        {{-3, -3, 6, 6}, {0, 0, 863, 693}, {0, 0, 3, 3}}, // reaching above and left
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {}},              // touching edges share nothing
        {{0, 0, 10, 10}, {0, 10, 5, 5}, {}},              // touching edges share nothing
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {}},             // apart
        {{0, 0, 10, 10}, {5, 5, 0, 3}, {}},               // empty
    };
    for (Case const& c : cases) {
        EXPECT_EQ(platform::intersect(c.a, c.b), c.common);
        EXPECT_EQ(platform::intersect(c.b, c.a), c.common);
    }
}

} // namespace
