#include "kit/screen_capture.h"

#include <bit>
#include <memory>

namespace kit {

namespace {

struct DestroyImage {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// Scales the bits of `pixel` under `mask` to 0..255.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int const shift = std::countr_zero(mask);
    unsigned long const top = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / top);
}

} // namespace

platform::Result<RgbImage> capture_screen(XConnection const& x, platform::PixelRect area) {
    std::unique_ptr<XImage, DestroyImage> const image{
        XGetImage(x.display(), x.root(), area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap)};
    if (!image)
        return platform::Error{"capturing the screen",
                               "XGetImage refused: " + XConnection::take_last_error()};
    Visual const* visual = DefaultVisual(x.display(), DefaultScreen(x.display()));
    unsigned long const red = image->red_mask != 0 ? image->red_mask : visual->red_mask;
    unsigned long const green = image->green_mask != 0 ? image->green_mask : visual->green_mask;
    unsigned long const blue = image->blue_mask != 0 ? image->blue_mask : visual->blue_mask;
    RgbImage capture(area.width, area.height);
    for (int y = 0; y < area.height; ++y) {
        for (int x_pos = 0; x_pos < area.width; ++x_pos) {
            unsigned long const pixel = XGetPixel(image.get(), x_pos, y);
            std::uint8_t* rgb = capture.at(x_pos, y);
            rgb[0] = channel(pixel, red);
            rgb[1] = channel(pixel, green);
            rgb[2] = channel(pixel, blue);
        }
    }
    return capture;
}

} // namespace kit
