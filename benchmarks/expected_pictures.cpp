/*
 * Decodes the built-in pictures once and compares screen captures with them. decode fills the
 * pixel store that the const methods then read, so one object can serve any number of captures.
 * Both comparisons place the picture on the screen, clip it to the window and then to the captured
 * area, and walk the remaining rows in the capture and the picture side by side. Frames count from
 * 1, while the arrays behind them count from 0.
 */
#include "expected_pictures.h"

#include "slideshow/picture_set.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <turbojpeg.h>

namespace bench {

namespace {

// Works on edges, with right and bottom exclusive. Spans 0 to 10 and 6 to 20 overlap from 6 to 10,
// a width of 4. Rectangles that only touch or lie apart give an all-zero one, so width and height
// are never negative.
ScreenRect intersect(ScreenRect a, ScreenRect b) {
    int const left = std::max(a.x, b.x);
    int const top = std::max(a.y, b.y);
    int const right = std::min(a.x + a.width, b.x + b.width);
    int const bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

// Compares the three low bytes one by one and ignores the top byte. For 0x102030 and 0x10251f the
// differences are 17, 5 and 0, so the result is 17.
int channel_difference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16}) {
        int const difference =
            std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
        largest = std::max(largest, difference);
    }
    return largest;
}

} // namespace

std::optional<ExpectedPictures> ExpectedPictures::decode() {
    tjhandle const handle = tjInitDecompress();
    if (handle == nullptr)
        return std::nullopt;
    ExpectedPictures pictures;
    bool ok = true;
    for (int frame = 1; frame <= 16 && ok; ++frame) {
        auto const jpeg = slideshow::embedded_picture(frame);
        Picture& picture = pictures.m_pictures[static_cast<std::size_t>(frame - 1)];
        int subsampling = 0;
        int colour_space = 0;
        ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &picture.width, &picture.height,
                                 &subsampling, &colour_space) == 0;
        if (!ok)
            break;
        // The buffer must have its full size before decoding, since TurboJPEG writes straight into
        // it, four bytes for each pixel.
        picture.pixels.resize(static_cast<std::size_t>(picture.width) *
                              static_cast<std::size_t>(picture.height));
        ok = tjDecompress2(handle, jpeg.data(), jpeg.size(),
                           reinterpret_cast<unsigned char*>(picture.pixels.data()), picture.width,
                           picture.width * 4, picture.height, TJPF_BGRX, 0) == 0;
        // TurboJPEG leaves the X byte of BGRX undefined. Clearing it lets shown compare whole
        // pixels with a plain inequality.
        for (std::uint32_t& pixel : picture.pixels)
            pixel &= 0x00ffffff;
    }
    // The message is read from the handle, so this has to come before tjDestroy.
    if (!ok)
        std::fprintf(stderr, "launcher: decoding the pictures: %s\n", tjGetErrorStr2(handle));
    tjDestroy(handle);
    if (!ok)
        return std::nullopt;
    return pictures;
}

// Centring halves the spare room and rounds towards zero: an 800 by 600 picture in the 863 by 693
// window gets offsets 31 and 46, so it lands at 135, 86. A picture larger than the window gets a
// negative offset and is clipped later by the callers.
ScreenRect ExpectedPictures::placement(Layout layout, int frame) const {
    Picture const& picture = m_pictures[static_cast<std::size_t>(frame - 1)];
    if (layout == Layout::centred)
        return {window_area.x + (window_area.width - picture.width) / 2,
                window_area.y + (window_area.height - picture.height) / 2, picture.width,
                picture.height};
    auto const& slot = slideshow::picture_layout[static_cast<std::size_t>(frame - 1)];
    return {window_area.x + slideshow::twips_to_pixels(slot.left, 96),
            window_area.y + slideshow::twips_to_pixels(slot.top, 96), picture.width,
            picture.height};
}

ScreenRect ExpectedPictures::visible_area(Layout layout, int frame) const {
    return intersect(placement(layout, frame), window_area);
}

int ExpectedPictures::largest_difference(std::uint32_t const* captured, ScreenRect area,
                                         Layout layout, int frame) const {
    Picture const& picture = m_pictures[static_cast<std::size_t>(frame - 1)];
    ScreenRect const placed = placement(layout, frame);
    ScreenRect const visible = intersect(placed, window_area);
    // The part lies within the visible rectangle, so equal width and height mean that the capture
    // covers all of it.
    ScreenRect const part = intersect(visible, area);
    if (part.width != visible.width || part.height != visible.height)
        return 255; // the capture does not cover the picture
    int largest = 0;
    for (int y = part.y; y < part.y + part.height; ++y) {
        // Each pointer subtracts its own origin, as the capture starts at area and the picture at
        // placed. With area.x 104, placed.x 90 and part.x 104, the row starts at column 0 of the
        // capture and column 14 of the picture.
        std::uint32_t const* seen =
            captured + static_cast<std::ptrdiff_t>(y - area.y) * area.width + (part.x - area.x);
        std::uint32_t const* wanted = picture.pixels.data() +
                                      static_cast<std::ptrdiff_t>(y - placed.y) * picture.width +
                                      (part.x - placed.x);
        for (int x = 0; x < part.width; ++x)
            largest = std::max(largest, channel_difference(seen[x], wanted[x]));
    }
    return largest;
}

// Follows the same path as largest_difference but stops at the first pixel outside the tolerance,
// so a wrong picture is usually rejected early.
bool ExpectedPictures::shown(std::uint32_t const* captured, ScreenRect area, Layout layout,
                             int frame, int tolerance) const {
    Picture const& picture = m_pictures[static_cast<std::size_t>(frame - 1)];
    ScreenRect const placed = placement(layout, frame);
    ScreenRect const visible = intersect(placed, window_area);
    ScreenRect const part = intersect(visible, area);
    if (part.width != visible.width || part.height != visible.height)
        return false; // the capture does not cover the picture
    for (int y = part.y; y < part.y + part.height; ++y) {
        std::uint32_t const* seen =
            captured + static_cast<std::ptrdiff_t>(y - area.y) * area.width + (part.x - area.x);
        std::uint32_t const* wanted = picture.pixels.data() +
                                      static_cast<std::ptrdiff_t>(y - placed.y) * picture.width +
                                      (part.x - placed.x);
        for (int x = 0; x < part.width; ++x) {
            // The capture's top byte carries no colour and is cleared to match the stored pixels.
            std::uint32_t const pixel = seen[x] & 0x00ffffff;
            // Equal pixels skip the channel arithmetic, and with a tolerance of 0 any unequal
            // pixel fails without it.
            if (pixel != wanted[x] &&
                (tolerance == 0 || channel_difference(pixel, wanted[x]) > tolerance))
                return false;
        }
    }
    return true;
}

} // namespace bench
