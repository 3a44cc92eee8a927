/*
 * Copies pixels from the X server and turns them into RGB pictures, in two ways. The free
 * functions fetch a new XImage for each call and free it after conversion. SharedMemoryCapture
 * sets up one image in memory shared with the server and refills it on each capture, which spares
 * the allocation and the transfer over the connection; its pixel and image methods read whatever
 * the last capture left there. Both ways share the same conversion, driven by the colour masks.
 */
#include "kit/screen_capture.h"

#include <bit>
#include <cstdint>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace kit {

namespace {

// XDestroyImage is a macro, so it cannot be given to unique_ptr directly.
struct DestroyImage {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// Scales the bits of `pixel` under `mask` to 0..255.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // A mask of 0 has no lowest set bit: the shift would be as wide as the type and the division
    // below would be by zero.
    if (mask == 0)
        return 0;
    int const shift = std::countr_zero(mask);
    // The largest value the channel can hold. For the 5-bit mask 0xf800 the shift is 11 and top is
    // 31, so a channel value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
    unsigned long const top = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / top);
}

// The colour masks of `image`, or of the screen's visual when the image has none.
struct Masks {
    unsigned long red;
    unsigned long green;
    unsigned long blue;
};

Masks masks_of(XConnection const& x, XImage const& image) {
    Visual const* visual = DefaultVisual(x.display(), DefaultScreen(x.display()));
    // Each mask falls back by itself, to the default visual of the screen and not to that of a
    // captured window.
    return {image.red_mask != 0 ? image.red_mask : visual->red_mask,
            image.green_mask != 0 ? image.green_mask : visual->green_mask,
            image.blue_mask != 0 ? image.blue_mask : visual->blue_mask};
}

std::array<std::uint8_t, 3> rgb_at(XImage* image, Masks const& masks, int x, int y) {
    unsigned long const pixel = XGetPixel(image, x, y);
    return {channel(pixel, masks.red), channel(pixel, masks.green), channel(pixel, masks.blue)};
}

RgbImage to_rgb(XConnection const& x, XImage* image, platform::PixelSize size) {
    Masks const masks = masks_of(x, *image);
    RgbImage rgb(size.width, size.height);
    // The usual 24-bit TrueColor screen, read straight from memory: XGetPixel per pixel is
    // too slow for captures every millisecond.
    bool const plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                       masks.red == 0xff0000 && masks.green == 0xff00 && masks.blue == 0xff;
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* out = rgb.at(0, y);
        // Rows are stepped by bytes_per_line, since the server's format may pad them; the RGB side
        // has no padding.
        auto const* row = reinterpret_cast<std::uint8_t const*>(image->data) +
                          static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int column = 0; column < size.width; ++column, out += 3) {
            if (plain) {
                // With the low byte first, the pixel 0x00112233 lies in memory as 33 22 11 00, so
                // red is the third byte. Channels of 8 bits need no scaling, so this gives the
                // same result as rgb_at.
                std::uint8_t const* bgrx = row + static_cast<std::ptrdiff_t>(column) * 4;
                out[0] = bgrx[2];
                out[1] = bgrx[1];
                out[2] = bgrx[0];
            } else {
                auto const pixel = rgb_at(image, masks, column, y);
                out[0] = pixel[0];
                out[1] = pixel[1];
                out[2] = pixel[2];
            }
        }
    }
    return rgb;
}

} // namespace

platform::Result<RgbImage> capture_screen(XConnection const& x, platform::PixelRect area) {
    return capture_window(x, x.root(), area);
}

platform::Result<RgbImage> capture_window(XConnection const& x, ::Window window,
                                          platform::PixelRect area) {
    // The area is relative to the window's own origin. The image is a copy in this process, freed
    // on both ways out.
    std::unique_ptr<XImage, DestroyImage> const image{
        XGetImage(x.display(), window, area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap)};
    if (!image)
        return platform::Error{window == x.root() ? "capturing the screen" : "capturing a window",
                               "XGetImage refused: " + XConnection::take_last_error()};
    return to_rgb(x, image.get(), {area.width, area.height});
}

platform::Result<std::unique_ptr<SharedMemoryCapture>>
SharedMemoryCapture::create(XConnection const& x, platform::PixelSize size) {
    // Owned from the start, so an early return runs the destructor, which tests each resource
    // before releasing it. The members must therefore be set only once they are valid.
    std::unique_ptr<SharedMemoryCapture> owner(new SharedMemoryCapture(x));
    SharedMemoryCapture& capture = *owner;
    capture.m_size = size;
    std::string const step = "preparing to capture the screen";
    Display* const display = x.display();
    int const screen = DefaultScreen(display);
    if (!XShmQueryExtension(display))
        return platform::Error{step, "the server has no MIT-SHM extension"};
    // The image keeps the address of m_segment, so the object must not move; it lives on the heap
    // and is handed over by pointer. The image comes before the memory because its bytes_per_line
    // decides how much is needed.
    capture.m_image = XShmCreateImage(
        display, DefaultVisual(display, screen),
        static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr, &capture.m_segment,
        static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
    if (capture.m_image == nullptr)
        return platform::Error{step, "XShmCreateImage refused"};
    capture.m_segment.shmid = ::shmget(IPC_PRIVATE,
                                       static_cast<std::size_t>(capture.m_image->bytes_per_line) *
                                           static_cast<std::size_t>(capture.m_image->height),
                                       IPC_CREAT | 0600);
    if (capture.m_segment.shmid < 0)
        return platform::Error{step, "shmget failed"};
    void* const memory = ::shmat(capture.m_segment.shmid, nullptr, 0);
    ::shmctl(capture.m_segment.shmid, IPC_RMID, nullptr); // gone once both sides detach
    // Tested only after the segment is marked for removal, so a failed shmat leaves no segment
    // behind. The failure value is -1, not null, and is kept out of shmaddr so that the destructor
    // does not try to detach it.
    if (memory == reinterpret_cast<void*>(std::intptr_t{-1}))
        return platform::Error{step, "shmat failed"};
    capture.m_segment.shmaddr = capture.m_image->data = static_cast<char*>(memory);
    capture.m_segment.readOnly = False;
    if (!XShmAttach(display, &capture.m_segment))
        return platform::Error{step, "XShmAttach refused"};
    // XShmAttach only queues a request; the round trip makes the server handle it before create
    // returns.
    XSync(display, False);
    capture.m_attached = true;
    return owner;
}

SharedMemoryCapture::~SharedMemoryCapture() {
    // The server lets go first, and XSync waits until it has, before this process unmaps the
    // memory. The display connection must still be open here.
    if (m_attached) {
        XShmDetach(m_x.display(), &m_segment);
        XSync(m_x.display(), False);
    }
    if (m_segment.shmaddr != nullptr)
        ::shmdt(m_segment.shmaddr);
    if (m_image != nullptr) {
        m_image->data = nullptr; // the shared memory is not the image's to free
        XDestroyImage(m_image);
    }
}

platform::Outcome SharedMemoryCapture::capture(platform::PixelPoint origin) {
    // Fills the shared memory in place and returns after the server's reply, overwriting the
    // previous capture. The origin is on the root window; the size is the one fixed in create.
    if (!XShmGetImage(m_x.display(), m_x.root(), m_image, origin.x, origin.y, AllPlanes))
        return platform::Error{"capturing the screen", "XShmGetImage refused"};
    return {};
}

std::array<std::uint8_t, 3> SharedMemoryCapture::pixel(int x, int y) const {
    // Coordinates count from the origin of the last capture, not from the screen's corner.
    return rgb_at(m_image, masks_of(m_x, *m_image), x, y);
}

RgbImage SharedMemoryCapture::image() const {
    // Returns a copy, which later captures do not change.
    return to_rgb(m_x, m_image, m_size);
}

} // namespace kit
