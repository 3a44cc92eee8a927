/*
 * Keeps the pictures in the form the X server can take without conversion, and draws parts of
 * them. The default visual's pixel layout picks the decoder's output format, so the decoded bytes
 * can be sent as they are. Each picture starts as an X image over pixels owned by the decoding
 * batch; moving to the server replaces the images with pixmaps and releases the pixel memory.
 * Drawing uses the pixmap where there is one and the image otherwise, so callers need not know
 * which stage a picture is in, only that it is decoded.
 */
#include "platform/x11/picture_store.h"

#include "platform/turbojpeg/pixel_format.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace platform::x11 {

using platform::Error;
using platform::Outcome;
using platform::PixelPoint;
using platform::PixelRect;
using platform::PixelSize;
using platform::Result;

namespace {

// Depth and storage size differ: pixels of depth 24 are commonly stored in 32 bits, and the
// decoder needs the stored size. The list is Xlib's allocation and is freed before returning.
std::optional<int> bits_per_pixel_of_depth(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    if (formats == nullptr)
        return std::nullopt;
    std::optional<int> bits;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    }
    XFree(formats);
    return bits;
}

std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

std::string describe_visual(Visual* visual, int depth, int bits_per_pixel) {
    return "the screen's visual " + hex(XVisualIDFromVisual(visual)) + " (depth " +
           std::to_string(depth) + ", " + std::to_string(bits_per_pixel) +
           " bits per pixel, red/green/blue masks " + hex(visual->red_mask) + "/" +
           hex(visual->green_mask) + "/" + hex(visual->blue_mask) + ")";
}

} // namespace

void XImageTraits::close(Handle image) {
    // XDestroyImage would free the data along with the image, but these pixels belong to the
    // batch's memory, so they are detached first.
    image->data = nullptr;
    XDestroyImage(image);
}

PictureStore::~PictureStore() = default;

Result<std::unique_ptr<PictureStore>> PictureStore::create(XDisplay& display) {
    std::string const step = "preparing the pictures";
    Display* const x = display.get();
    Visual* const visual = XDefaultVisual(x, display.screen());
    int const depth = XDefaultDepth(x, display.screen());
    auto const bits = bits_per_pixel_of_depth(x, depth);
    if (!bits)
        return Error{step, "the X server lists no pixel format for depth " + std::to_string(depth)};
    turbojpeg::PixelLayout const layout{*bits, XImageByteOrder(x) == MSBFirst, visual->red_mask,
                                        visual->green_mask, visual->blue_mask};
    // The colour masks describe a pixel directly only for these two visual classes. Other classes
    // yield no format and fail below, with the visual described in the error.
    auto const format = visual->c_class == TrueColor || visual->c_class == DirectColor
                            ? turbojpeg::turbojpeg_pixel_format(layout)
                            : std::nullopt;
    if (!format)
        return Error{step, describe_visual(visual, depth, *bits) +
                               " has no pixel layout the JPEG decoder can write"};
    std::unique_ptr<PictureStore> store(new PictureStore(display, depth));
    // The store exists before its batch because the batch decodes into the store's own memory
    // member. Until the batch is assigned, the store must not be used.
    auto batch = turbojpeg::PictureBatch::create(*format, store->m_memory, step);
    if (!batch)
        return batch.error();
    store->m_batch = std::move(batch).value();
    return store;
}

XImage* PictureStore::image(platform::PictureId id) const {
    // Ids count from 1, slots from 0. The slot is null for a picture never added or already moved
    // to the server; otherwise the pixel address is filled in afresh on each call, as the image
    // was created without one.
    XImage* const image = m_images[static_cast<std::size_t>(id - 1)].get();
    if (image != nullptr)
        image->data = reinterpret_cast<char*>(m_batch->picture(id).pixels);
    return image;
}

Result<PixelSize> PictureStore::add(platform::PictureId id, std::span<const std::uint8_t> jpeg,
                                    std::string const& step) {
    // The batch goes first, since the image needs both the size it finds and the row pitch it
    // chose.
    auto size = m_batch->add(id, jpeg, step);
    if (!size)
        return size.error();
    // An image without pixels: they are the batch's, given to it when it is put.
    Display* const x = m_display.get();
    XImageHandle image(
        XCreateImage(x, XDefaultVisual(x, m_display.screen()), static_cast<unsigned>(m_depth),
                     ZPixmap, 0, nullptr, static_cast<unsigned>(size->width),
                     static_cast<unsigned>(size->height), 32, m_batch->picture(id).pitch));
    if (!image)
        return Error{step, "Xlib could not make an image of " + std::to_string(size->width) + "x" +
                               std::to_string(size->height) + " pixels"};
    m_images[static_cast<std::size_t>(id - 1)] = std::move(image);
    // Drawing prefers a pixmap to an image, so a stale one left here would keep showing the old
    // picture.
    m_pixmaps[static_cast<std::size_t>(id - 1)].reset(); // the replaced picture's copy
    return size;
}

void PictureStore::keep_on_server(Drawable drawable, GC gc) {
    assert(m_batch->decoded());
    Display* const x = m_display.get();
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        XImage* const picture = image(static_cast<platform::PictureId>(i + 1));
        if (picture == nullptr)
            continue;
        auto const width = static_cast<unsigned>(picture->width);
        auto const height = static_cast<unsigned>(picture->height);
        // The pixmap has the screen's depth, as copying an area between drawables requires equal
        // depths.
        m_pixmaps[i] =
            XPixmap(XCreatePixmap(x, drawable, width, height, static_cast<unsigned>(m_depth)), {x});
        XPutImage(x, m_pixmaps[i].get(), gc, picture, 0, 0, 0, 0, width, height);
        m_images[i].reset(); // XPutImage has sent the pixels already
    }
    // Only after the loop: until its turn comes, each image still points into this memory.
    m_memory.release();
}

void PictureStore::put(Drawable drawable, GC gc, platform::PictureId id, PixelRect source,
                       PixelPoint target) const {
    auto const width = static_cast<unsigned>(source.width);
    auto const height = static_cast<unsigned>(source.height);
    // Both ways take the same source part and target, so the result on the drawable is the same.
    if (XPixmap const& pixmap = m_pixmaps[static_cast<std::size_t>(id - 1)]) {
        XCopyArea(m_display.get(), pixmap.get(), drawable, gc, source.x, source.y, width, height,
                  target.x, target.y);
        return;
    }
    // The picture must have been added and decoded by now; the store does not wait for decoding
    // here.
    XImage* const picture = image(id);
    assert(picture != nullptr && picture->data != nullptr);
    XPutImage(m_display.get(), drawable, gc, picture, source.x, source.y, target.x, target.y, width,
              height);
}

} // namespace platform::x11
