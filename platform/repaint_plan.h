#pragma once

#include "platform/picture_placements.h"
#include "platform/platform.h"

#include <span>
#include <vector>

namespace platform {

// What to draw to bring damaged parts of the window up to date: black for the background,
// then parts of pictures. Every pixel is drawn with its final colour only, so a repaint never
// flashes black over a picture.
struct RepaintPlan {
    std::vector<platform::PixelRect> black;
    std::vector<PictureArea> pictures; // rect: the part to draw, in client pixels
};

// Adds `rect`, clipped to a client area of `client` size, to the damaged `areas`; past 64
// rectangles, the whole client area is simpler to repaint and takes their place.
void add_damage(std::vector<platform::PixelRect>& areas, platform::PixelRect rect,
                platform::PixelSize client);

// The parts of `from` outside `hole`: up to four rectangles, which do not overlap.
std::vector<platform::PixelRect> subtract(platform::PixelRect from, platform::PixelRect hole);

// Plans the repaint of the `dirty` rectangles of a client area of `client` size showing
// `visible` pictures (later ones drawn over earlier ones). The `cleared` rectangles are
// already black, as the server leaves an exposed area: they need only their pictures. A
// part of a picture that a later part of the same picture covers is left out.
RepaintPlan plan_repaint(std::span<const platform::PixelRect> dirty, platform::PixelSize client,
                         std::span<const PictureArea> visible,
                         std::span<const platform::PixelRect> cleared = {});

} // namespace platform
