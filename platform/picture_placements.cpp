/*
 * Records where each picture lies and whether it shows, and answers each change with the
 * rectangles to paint again. Picture numbers index the array as id - 1 without a check, so callers
 * must pass 1 to frame_count.
 */
#include "platform/picture_placements.h"

namespace platform {

Repaint PicturePlacements::relocate(PictureId id, PixelRect rect) {
    Placement& picture = at(id);
    Repaint repaint;
    // Visibility does not change here, so a shown picture adds exactly two rectangles, the
    // capacity of Repaint, even when both are equal.
    if (picture.visible)
        repaint.add(picture.rect);
    picture.rect = rect;
    if (picture.visible)
        repaint.add(picture.rect);
    return repaint;
}

Repaint PicturePlacements::place(PictureId id, PixelRect rect) {
    return relocate(id, rect);
}

Repaint PicturePlacements::move(PictureId id, PixelPoint origin) {
    PixelRect const rect = at(id).rect;
    return relocate(id, {origin.x, origin.y, rect.width, rect.height});
}

Repaint PicturePlacements::set_visibility(PictureId id, Visibility visibility) {
    Placement& picture = at(id);
    bool const visible = visibility == Visibility::Shown;
    Repaint repaint;
    if (picture.visible != visible) {
        picture.visible = visible;
        repaint.add(picture.rect);
    }
    return repaint;
}

std::vector<PictureArea> PicturePlacements::visible_pictures() const {
    std::vector<PictureArea> visible;
    // Ascending numbers give the drawing order: picture 2 covers picture 1.
    for (PictureId id = 1; id <= frame_count; ++id) {
        if (at(id).visible)
            visible.push_back({id, at(id).rect});
    }
    return visible;
}

} // namespace platform
