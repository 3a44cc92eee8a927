/*
 * Turns JPEG data into X images in the screen's own pixel format and draws parts of them on
 * request. Setup works out that format, tries to reserve shared memory and starts decoding threads
 * where they help. Adding a picture reads its size, reserves an image and passes the pixels'
 * address to a decoding job, which a thread runs or, without threads, the caller. The images, the
 * segment they lie in and the jobs that write them are tied together, so the threads must end
 * before an image is freed or drawn.
 */
#include "platform/linux/picture_store.h"

#include "platform/linux/pixel_format.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace platform::linux {

using platform::Error;
using platform::PixelPoint;
using platform::PixelRect;
using platform::PixelSize;
using platform::Result;
using platform::Status;

namespace {

constexpr std::size_t image_alignment = 64;

// Rounds up to a multiple of 64: 100 becomes 128, and 128 stays.
std::size_t align_up(std::size_t bytes) {
    return (bytes + image_alignment - 1) / image_alignment * image_alignment;
}

// A pixel may take more bits in memory than its depth, as with depth 24 stored in 32 bits. The
// server's format list tells which; a depth it does not list gives nullopt.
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

// Shared pixels belong to the segment, so the pointer is cleared before XDestroyImage could free
// it; private pixels came from malloc and go with the image.
void XImageDeleter::operator()(XImage* image) const {
    if (shared)
        image->data = nullptr;
    XDestroyImage(image);
}

PictureStore::PictureStore(XDisplay& display, JpegDecoder decoder, int pixel_format, int depth)
    : m_display(display), m_decoder(std::move(decoder)), m_pixel_format(pixel_format),
      m_depth(depth) {}

PictureStore::~PictureStore() {
    m_workers.reset(); // before the pixels the threads write go
}

Result<std::unique_ptr<PictureStore>> PictureStore::create(XDisplay& display, PixelSize client) {
    std::string const step = "preparing the pictures";
    Display* const x = display.get();
    Visual* const visual = XDefaultVisual(x, display.screen());
    int const depth = XDefaultDepth(x, display.screen());
    auto const bits = bits_per_pixel_of_depth(x, depth);
    if (!bits)
        return Error{step, "the X server lists no pixel format for depth " + std::to_string(depth)};
    PixelLayout const layout{*bits, XImageByteOrder(x) == MSBFirst, visual->red_mask,
                             visual->green_mask, visual->blue_mask};
    // The red, green and blue masks describe a pixel only in these two visual classes.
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
    // Room for sixteen pictures as large as the client area, the most that can show; pages
    // never written take no memory. A larger picture goes to private memory.
    std::size_t const bytes_per_picture =
        align_up(static_cast<std::size_t>(client.width) * static_cast<std::size_t>(client.height) *
                 static_cast<std::size_t>(*bits / 8)) +
        image_alignment;
    // An 800x600 client area at 32 bits gives 1,920,000 + 64 bytes a picture, 30,721,024 in all.
    // If m_segment stays null, make_image uses private memory.
    store->m_segment = ShmSegment::attach(display, bytes_per_picture * picture_count);
    // With no useful threads m_workers stays null and `add` decodes each picture itself; 32 useful
    // threads would start 15.
    if (int const threads = DecodeWorkers::useful_threads(); threads > 0)
        store->m_workers = DecodeWorkers::start(std::min(threads, picture_count - 1));
    return store;
}

// Ids 1 to 16 map to slots 0 to 15; an id of 0 or 17 gives null, so `has` answers false for it.
XImage* PictureStore::image(platform::PictureId id) const {
    if (id < 1 || id > picture_count)
        return nullptr;
    return m_images[static_cast<std::size_t>(id - 1)].get();
}

// Falls back to malloc when there is no segment, when XShmCreateImage fails or when the room left
// is too small. Room in the segment is handed out front to back and not given back, so a
// replacement picture takes new room. The pixels are still unwritten on return.
Result<ImagePtr> PictureStore::make_image(PixelSize size, std::string const& step) {
    Display* const x = m_display.get();
    Visual* const visual = XDefaultVisual(x, m_display.screen());
    auto const width = static_cast<unsigned>(size.width);
    auto const height = static_cast<unsigned>(size.height);
    if (m_segment) {
        ImagePtr image(XShmCreateImage(x, visual, static_cast<unsigned>(m_depth), ZPixmap, nullptr,
                                       m_segment->info(), width, height),
                       XImageDeleter{true});
        if (image) {
            std::size_t const bytes = static_cast<std::size_t>(image->bytes_per_line) * height;
            // The subtraction is unsigned, so m_segment_used must not pass the segment's size.
            if (bytes <= m_segment->size() - m_segment_used) {
                image->data = reinterpret_cast<char*>(m_segment->memory() + m_segment_used);
                m_segment_used += align_up(bytes);
                return image;
            }
        }
    }
    ImagePtr image(XCreateImage(x, visual, static_cast<unsigned>(m_depth), ZPixmap, 0, nullptr,
                                width, height, 32, 0),
                   XImageDeleter{false});
    if (!image)
        return Error{step, "Xlib could not make an image of " + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + " pixels"};
    std::size_t const bytes = static_cast<std::size_t>(image->bytes_per_line) * height;
    image->data = static_cast<char*>(std::malloc(bytes)); // XDestroyImage frees it
    if (image->data == nullptr)
        return Error{step, "out of memory for " + std::to_string(bytes) + " bytes of pixels"};
    return image;
}

Result<PixelSize> PictureStore::add(platform::PictureId id, std::span<const std::uint8_t> jpeg,
                                    std::string const& step) {
    assert(id >= 1 && id <= picture_count);
    ImagePtr& slot = m_images[static_cast<std::size_t>(id - 1)];
    // A thread may be writing the pixels that a replaced picture would free.
    if (slot != nullptr) {
        if (auto status = finish_decoding(); !status)
            return status.error();
    }
    auto size = m_decoder.read_size(jpeg, step);
    if (!size)
        return earlier_failure_or(size.error());
    auto image = make_image(*size, step);
    if (!image)
        return earlier_failure_or(image.error());
    // The job keeps a raw pointer to the pixels. Moving the ImagePtr into the slot leaves them
    // where they are, but no return may come between submit and that move, or the image would be
    // freed while a thread writes to it.
    XImage* const pixels = image->get();
    DecodeJob job{jpeg,
                  *size,
                  m_pixel_format,
                  pixels->bytes_per_line,
                  reinterpret_cast<std::uint8_t*>(pixels->data),
                  step};
    if (m_workers) {
        m_workers->submit(std::move(job));
    } else if (auto status = decode(m_decoder, job); !status) {
        return status.error();
    }
    // A replacement is not counted again, so the count reaches sixteen only when every slot is
    // filled. This test has to come before the slot is assigned.
    if (slot == nullptr)
        ++m_added;
    slot = std::move(image).value();
    // A thread's failure that surfaces here is returned although the new picture stays in its
    // slot.
    if (m_added == picture_count) {
        if (auto status = finish_decoding(); !status)
            return status.error();
    }
    return *size;
}

// Hands out the threads' outcome once: with m_workers gone, later calls return ok at once, and
// pictures added later are decoded by the caller of `add`.
Status PictureStore::finish_decoding() {
    if (!m_workers)
        return Status::ok();
    auto const status = m_workers->finish(m_decoder);
    m_workers.reset();
    return status;
}

// Ends the decoding threads even when no earlier picture failed, so pictures added after a bad one
// are decoded without them.
Error PictureStore::earlier_failure_or(Error error) {
    if (auto status = finish_decoding(); !status)
        return status.error();
    return error;
}

// Does not wait for decoding: finish_decoding has to come first while threads may still be
// writing. The id is used unchecked as an index and must be 1 to 16, with its picture added.
void PictureStore::put(Drawable drawable, GC gc, platform::PictureId id, PixelRect source,
                       PixelPoint target) const {
    ImagePtr const& picture = m_images[static_cast<std::size_t>(id - 1)];
    assert(picture != nullptr);
    auto const width = static_cast<unsigned>(source.width);
    auto const height = static_cast<unsigned>(source.height);
    // The deleter's flag records where make_image put the pixels. The final False asks the server
    // for no completion event.
    if (picture.get_deleter().shared)
        XShmPutImage(m_display.get(), drawable, gc, picture.get(), source.x, source.y, target.x,
                     target.y, width, height, False);
    else
        XPutImage(m_display.get(), drawable, gc, picture.get(), source.x, source.y, target.x,
                  target.y, width, height);
}

} // namespace platform::linux
