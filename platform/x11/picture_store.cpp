#include "platform/x11/picture_store.h"

#include "platform/x11/pixel_format.h"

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

constexpr std::size_t image_alignment = 64;

std::size_t align_up(std::size_t bytes) {
    return (bytes + image_alignment - 1) / image_alignment * image_alignment;
}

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

std::size_t pixel_bytes(XImage const& image) {
    return static_cast<std::size_t>(image.bytes_per_line) * static_cast<std::size_t>(image.height);
}

DecodeJob decode_job(XImage& image, std::span<const std::uint8_t> jpeg, int pixel_format,
                     std::string const& step) {
    return {jpeg,
            {image.width, image.height},
            pixel_format,
            image.bytes_per_line,
            reinterpret_cast<std::uint8_t*>(image.data),
            step};
}

} // namespace

void XImageTraits::close(Handle image) const {
    if (!owns_pixels)
        image->data = nullptr;
    XDestroyImage(image);
}

PictureStore::PictureStore(XDisplay& display, JpegDecoder decoder, int pixel_format, int depth)
    : m_display(display), m_decoder(std::move(decoder)), m_pixel_format(pixel_format),
      m_depth(depth) {}

PictureStore::~PictureStore() {
    m_workers.reset(); // before the pixels the threads write go
}

Result<std::unique_ptr<PictureStore>> PictureStore::create(XDisplay& display) {
    std::string const step = "preparing the pictures";
    Display* const x = display.get();
    Visual* const visual = XDefaultVisual(x, display.screen());
    int const depth = XDefaultDepth(x, display.screen());
    auto const bits = bits_per_pixel_of_depth(x, depth);
    if (!bits)
        return Error{step, "the X server lists no pixel format for depth " + std::to_string(depth)};
    PixelLayout const layout{*bits, XImageByteOrder(x) == MSBFirst, visual->red_mask,
                             visual->green_mask, visual->blue_mask};
    auto const format = visual->c_class == TrueColor || visual->c_class == DirectColor
                            ? turbojpeg_pixel_format(layout)
                            : std::nullopt;
    if (!format)
        return Error{step, describe_visual(visual, depth, *bits) +
                               " has no pixel layout the JPEG decoder can write"};
    auto decoder = JpegDecoder::create(step);
    if (!decoder)
        return decoder.error();
    std::unique_ptr<PictureStore> store(
        new PictureStore(display, std::move(decoder).value(), *format, depth));
    // Started now, so that they are ready by the time the pictures are.
    if (int const threads = DecodeWorkers::useful_threads(); threads > 0)
        store->m_workers = DecodeWorkers::start(std::min(threads, frame_count - 1));
    return store;
}

XImage* PictureStore::image(platform::PictureId id) const {
    if (!is_frame_number(id))
        return nullptr;
    return m_images[static_cast<std::size_t>(id - 1)].get();
}

bool PictureStore::has(platform::PictureId id) const {
    return image(id) != nullptr ||
           (is_frame_number(id) && m_pixmaps[static_cast<std::size_t>(id - 1)]);
}

// An image without pixels yet: they go into the block while the pictures wait for it, or,
// once it is made, into memory of the image's own.
Result<XImageHandle> PictureStore::make_image(PixelSize size, std::string const& step) {
    Display* const x = m_display.get();
    XImageHandle image(XCreateImage(x, XDefaultVisual(x, m_display.screen()),
                                    static_cast<unsigned>(m_depth), ZPixmap, 0, nullptr,
                                    static_cast<unsigned>(size.width),
                                    static_cast<unsigned>(size.height), 32, 0),
                       XImageTraits{m_decoded});
    if (!image)
        return Error{step, "Xlib could not make an image of " + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + " pixels"};
    return image;
}

Outcome PictureStore::decode_alone(XImage& image, std::span<const std::uint8_t> jpeg,
                                   std::string const& step) {
    std::size_t const bytes = pixel_bytes(image);
    image.data = static_cast<char*>(std::malloc(bytes)); // the image owns them: see make_image()
    if (image.data == nullptr)
        return Error{step, "out of memory for " + std::to_string(bytes) + " bytes of pixels"};
    return decode(m_decoder, decode_job(image, jpeg, m_pixel_format, step));
}

Result<PixelSize> PictureStore::add(platform::PictureId id, std::span<const std::uint8_t> jpeg,
                                    std::string const& step) {
    assert(is_frame_number(id));
    bool const replaced = has(id);
    XImageHandle& slot = m_images[static_cast<std::size_t>(id - 1)];
    // The waiting pictures are decoded before one of them is replaced.
    if (slot) {
        if (auto status = finish_decoding(); !status)
            return status.error();
    }
    auto size = m_decoder.read_size(jpeg, step);
    if (!size)
        return earlier_failure_or(size.error());
    auto image = make_image(*size, step);
    if (!image)
        return earlier_failure_or(image.error());
    if (m_decoded) {
        if (auto status = decode_alone(*image->get(), jpeg, step); !status)
            return status.error();
    } else {
        m_waiting.push_back({image->get(), jpeg, step});
    }
    if (!replaced)
        ++m_added;
    m_pixmaps[static_cast<std::size_t>(id - 1)].reset(); // the replaced picture's copy
    slot = std::move(image).value();
    if (m_added == frame_count) {
        if (auto status = finish_decoding(); !status)
            return status.error();
    }
    return *size;
}

Outcome PictureStore::finish_decoding() {
    if (m_decoded)
        return Outcome::ok();
    m_decoded = true;
    std::vector<Waiting> waiting = std::move(m_waiting);
    // One block for them all, each picture's rows starting on a cache line.
    std::vector<std::size_t> offsets;
    std::size_t total = 0;
    for (Waiting const& picture : waiting) {
        offsets.push_back(total);
        total += align_up(pixel_bytes(*picture.image));
    }
    if (total > 0) {
        auto block = PixelBlock::map(total, "preparing the pictures");
        if (!block) {
            m_workers.reset();
            return block.error();
        }
        m_block = std::move(block).value();
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        XImage& picture = *waiting[i].image;
        picture.data = reinterpret_cast<char*>(m_block.data() + offsets[i]);
        DecodeJob job = decode_job(picture, waiting[i].jpeg, m_pixel_format, waiting[i].step);
        if (m_workers) {
            m_workers->submit(std::move(job));
        } else if (auto status = decode(m_decoder, job); !status) {
            return status; // the first failure in the order they were added
        }
    }
    if (!m_workers)
        return Outcome::ok();
    auto const status = m_workers->finish(m_decoder);
    m_workers.reset();
    return status;
}

Error PictureStore::earlier_failure_or(Error error) {
    if (auto status = finish_decoding(); !status)
        return status.error();
    return error;
}

void PictureStore::keep_on_server(Drawable drawable, GC gc) {
    assert(m_decoded && m_workers == nullptr);
    Display* const x = m_display.get();
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        XImage* const picture = m_images[i].get();
        if (picture == nullptr || picture->data == nullptr)
            continue;
        auto const width = static_cast<unsigned>(picture->width);
        auto const height = static_cast<unsigned>(picture->height);
        m_pixmaps[i] =
            XPixmap(XCreatePixmap(x, drawable, width, height, static_cast<unsigned>(m_depth)), {x});
        XPutImage(x, m_pixmaps[i].get(), gc, picture, 0, 0, 0, 0, width, height);
        m_images[i].reset(); // XPutImage has sent the pixels already
    }
    m_block = PixelBlock();
}

void PictureStore::put(Drawable drawable, GC gc, platform::PictureId id, PixelRect source,
                       PixelPoint target) const {
    auto const width = static_cast<unsigned>(source.width);
    auto const height = static_cast<unsigned>(source.height);
    if (XPixmap const& pixmap = m_pixmaps[static_cast<std::size_t>(id - 1)]) {
        XCopyArea(m_display.get(), pixmap.get(), drawable, gc, source.x, source.y, width, height,
                  target.x, target.y);
        return;
    }
    XImage* const picture = image(id);
    assert(picture != nullptr && picture->data != nullptr);
    XPutImage(m_display.get(), drawable, gc, picture, source.x, source.y, target.x, target.y, width,
              height);
}

} // namespace platform::x11
