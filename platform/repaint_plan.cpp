/*
 * Works out which rectangles of a window to paint black and which parts of pictures to draw over
 * damaged areas. add_damage() gathers the areas, clipped to the client area and limited in number.
 * For each dirty area, plan_repaint() cuts the pictures out of the background with subtract(),
 * then lists the picture parts that show there; cleared areas add picture parts alone. A last pass
 * removes the parts that would be drawn twice.
 */
#include "platform/repaint_plan.h"

namespace platform {

namespace {

constexpr std::size_t max_damaged_areas = 64;

bool is_empty(PixelRect const& rect) {
    return rect.width <= 0 || rect.height <= 0;
}

// Drops each part that a later part of the same picture covers. Whatever is drawn in between
// over that place is drawn over again after the later part, by the later part's own group,
// so the window ends the same, with less drawn.
void drop_redrawn_parts(std::vector<PictureArea>& parts) {
    std::vector<PictureArea> kept;
    // Each part is compared with later ones only, so of two equal parts the last is kept and they
    // cannot remove each other.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool redrawn = false;
        for (std::size_t j = i + 1; j < parts.size() && !redrawn; ++j)
            redrawn = parts[j].picture == parts[i].picture &&
                      intersect(parts[i].rect, parts[j].rect) == parts[i].rect;
        if (!redrawn)
            kept.push_back(parts[i]);
    }
    parts = std::move(kept);
}

} // namespace

std::vector<PixelRect> subtract(PixelRect from, PixelRect hole) {
    if (is_empty(from))
        return {};
    // From here on only the overlap counts, so a hole that reaches beyond `from` gives no negative
    // sizes below.
    PixelRect const inner = intersect(from, hole);
    if (is_empty(inner))
        return {from};
    // For a 10 x 10 `from` at (0, 0) and a 4 x 4 hole at (2, 3): 10 x 3 above, 10 x 3 below at y
    // 7, 2 x 4 on the left, and 4 x 4 on the right at x 6. That is 84 pixels, the 100 less the
    // hole's 16.
    std::vector<PixelRect> parts;
    int const from_bottom = from.y + from.height;
    int const inner_bottom = inner.y + inner.height;
    // Full-width bands above and below the hole, then the pieces left and right of it.
    if (inner.y > from.y)
        parts.push_back({from.x, from.y, from.width, inner.y - from.y});
    if (inner_bottom < from_bottom)
        parts.push_back({from.x, inner_bottom, from.width, from_bottom - inner_bottom});
    if (inner.x > from.x)
        parts.push_back({from.x, inner.y, inner.x - from.x, inner.height});
    int const inner_right = inner.x + inner.width;
    int const from_right = from.x + from.width;
    if (inner_right < from_right)
        parts.push_back({inner_right, inner.y, from_right - inner_right, inner.height});
    return parts;
}

RepaintPlan plan_repaint(std::span<const PixelRect> dirty, platform::PixelSize client,
                         std::span<const PictureArea> visible, std::span<const PixelRect> cleared) {
    RepaintPlan plan;
    PixelRect const area{0, 0, client.width, client.height};
    for (PixelRect const& damaged : dirty) {
        PixelRect const rect = intersect(damaged, area);
        if (is_empty(rect))
            continue;
        // Starts as the whole damaged rectangle and loses one picture after another; what remains
        // lies under no picture. Where pictures cover it all, no black is planned.
        std::vector<PixelRect> background{rect};
        for (PictureArea const& picture : visible) {
            std::vector<PixelRect> rest;
            for (PixelRect const& part : background) {
                auto const pieces = subtract(part, picture.rect);
                rest.insert(rest.end(), pieces.begin(), pieces.end());
            }
            background = std::move(rest);
        }
        plan.black.insert(plan.black.end(), background.begin(), background.end());
        // Follows the order of `visible`, so that where pictures overlap the later one is drawn
        // last.
        for (PictureArea const& picture : visible) {
            PixelRect const shown = intersect(rect, picture.rect);
            if (!is_empty(shown))
                plan.pictures.push_back({picture.picture, shown});
        }
    }
    for (PixelRect const& black_already : cleared) {
        PixelRect const rect = intersect(black_already, area);
        for (PictureArea const& picture : visible) {
            PixelRect const shown = intersect(rect, picture.rect);
            if (!is_empty(shown))
                plan.pictures.push_back({picture.picture, shown});
        }
    }
    // Done once all parts are listed, since dirty and cleared areas may overlap and bring in the
    // same part of a picture more than once.
    drop_redrawn_parts(plan.pictures);
    return plan;
}

void add_damage(std::vector<PixelRect>& areas, PixelRect rect, PixelSize client) {
    PixelRect const clipped = intersect(rect, {0, 0, client.width, client.height});
    if (is_empty(clipped))
        return;
    // The 65th rectangle shrinks the list to one entry; further ones are appended after it, until
    // the limit is reached again.
    if (areas.size() >= max_damaged_areas)
        areas = {{0, 0, client.width, client.height}};
    else
        areas.push_back(clipped);
}

} // namespace platform
