/*
 * Reads a rectangle of an X screen into 8-bit RGB. open makes the connection that a ScreenReader
 * then owns; capture checks the rectangle, fetches it from the root window in one request and
 * converts it pixel by pixel through the colour masks of the returned image, so callers need not
 * know the server's pixel layout.
 */
#include "screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <bit>

namespace install_test {

using platform::Error;
using platform::Result;

namespace {

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// One colour channel of a TrueColor pixel, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // A zero mask would make maximum 0 and the division below fail.
    if (mask == 0)
        return 0;
    int const shift = std::countr_zero(mask);
    int const bits = std::popcount(mask);
    unsigned long const value = (pixel & mask) >> shift;
    unsigned long const maximum = (1UL << bits) - 1;
    // Adding half of maximum rounds to the nearest value: with a 5-bit mask, maximum is 31 and 16
    // becomes (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

} // namespace

void ScreenReader::DisplayCloser::operator()(_XDisplay* display) const {
    XCloseDisplay(display);
}

Result<ScreenReader> ScreenReader::open(std::string const& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr)
        return Error{"opening display " + display, "XOpenDisplay failed"};
    return ScreenReader(connection);
}

Result<RgbImage> ScreenReader::capture(int x, int y, int width, int height) const {
    Display* display = m_display.get();
    int const screen = DefaultScreen(display);
    std::string const step = "capturing the screen";
    // Checked first because XGetImage answers a rectangle outside the root window with a protocol
    // error, and Xlib's default handler for those ends the process.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > DisplayWidth(display, screen) ||
        y + height > DisplayHeight(display, screen))
        return Error{step, "the rectangle is not inside the screen"};
    std::unique_ptr<XImage, ImageDestroyer> image(
        XGetImage(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap));
    if (!image)
        return Error{step, "XGetImage failed"};

    RgbImage result{width, height, {}};
    result.bytes.reserve(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            unsigned long const pixel = XGetPixel(image.get(), column, row);
            result.bytes.push_back(channel(pixel, image->red_mask));
            result.bytes.push_back(channel(pixel, image->green_mask));
            result.bytes.push_back(channel(pixel, image->blue_mask));
        }
    }
    return result;
}

} // namespace install_test
