#pragma once

#include "platform/platform.h"

#include <array>
#include <cstddef>
#include <vector>

namespace platform {

// A picture: which one, and where it lies in client pixels.
struct PictureArea {
    PictureId picture = 0;
    PixelRect rect;
};

// The parts of the window that one change of a picture leaves to repaint: none, the picture's
// rectangle before the change, after it, or both.
class [[nodiscard]] Repaint {
public:
    PixelRect const* begin() const { return m_rects.data(); }
    PixelRect const* end() const { return m_rects.data() + m_count; }

private:
    friend class PicturePlacements;
    void add(PixelRect rect) { m_rects[m_count++] = rect; }

    std::array<PixelRect, 2> m_rects{};
    std::size_t m_count = 0;
};

// Where each of a window's pictures lies, in client pixels, and whether it shows, for a
// backend's painter; and what each change leaves to repaint. A change repaints where the
// picture showed before it and where it shows after it: hidden pictures cost nothing.
class PicturePlacements {
public:
    // Picture `id` is made, or made again, lying at `rect`; it stays shown or hidden as it
    // was. A shown one repaints where it was and where it is now, its pixels having changed.
    Repaint place(PictureId id, PixelRect rect);
    // A picture shown or hidden repaints its rectangle; one left as it was repaints nothing.
    Repaint set_visibility(PictureId id, Visibility visibility);
    // A shown picture repaints where it was and where it is now.
    Repaint move(PictureId id, PixelPoint origin);

    PixelRect rect(PictureId id) const { return at(id).rect; }
    bool visible(PictureId id) const { return at(id).visible; }
    // The shown pictures in the order they are drawn, later ones over earlier ones.
    std::vector<PictureArea> visible_pictures() const;

private:
    struct Placement {
        PixelRect rect;
        bool visible = false;
    };

    Placement& at(PictureId id) { return m_placements[static_cast<std::size_t>(id - 1)]; }
    Placement const& at(PictureId id) const {
        return m_placements[static_cast<std::size_t>(id - 1)];
    }
    // Moves picture `id` to `rect`, repainting where it showed and where it shows.
    Repaint relocate(PictureId id, PixelRect rect);

    std::array<Placement, frame_count> m_placements{};
};

} // namespace platform
