#pragma once

#include "kit/rgb_image.h"
#include "kit/screen_geometry.h"
#include "platform/platform.h"

#include <array>

namespace kit {

// Where a program puts picture k: the slideshow's own layout, or centred in its window as
// the image viewers the benchmarks compare with do with a picture smaller than the window.
enum class PictureLayout { slideshow, centred };

// The client area as it must look while each frame is on screen: black, with that frame's
// built-in picture, decoded by TurboJPEG from the same embedded bytes, at its place.
class ExpectedFrames {
public:
    static platform::Result<ExpectedFrames>
    decode(ScreenGeometry const& geometry = ScreenGeometry{},
           PictureLayout layout = PictureLayout::slideshow);

    ScreenGeometry const& geometry() const { return m_geometry; }

    RgbImage const& client(int frame) const {
        return m_clients[static_cast<std::size_t>(frame - 1)];
    }

    // Where frame `frame`'s picture sits in the client area, unclipped.
    platform::PixelRect slot(int frame) const {
        return m_slots[static_cast<std::size_t>(frame - 1)];
    }

    // The part of the client area that picture covers.
    platform::PixelRect visible_slot(int frame) const;

private:
    explicit ExpectedFrames(ScreenGeometry const& geometry) : m_geometry(geometry) {}

    ScreenGeometry m_geometry;
    std::array<RgbImage, platform::frame_count> m_clients;
    std::array<platform::PixelRect, platform::frame_count> m_slots;
};

} // namespace kit
