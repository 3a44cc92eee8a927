// The floor the slideshow's start-up is measured against: the least a program must do to
// show picture 1 the way the slideshow does. It decodes all sixteen built-in pictures with
// TurboJPEG, opens a bare Xlib window of the slideshow's size and place, and puts picture 1
// on it with one XPutImage at the first exposure. No lock, no icon, no properties, no error
// checks beyond the fatal ones, no timers. Any client message (a window manager's close
// request) ends it.

#include "kit/screen_geometry.h"
#include "slideshow/picture_set.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <turbojpeg.h>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char[]> pixels; // 32-bit BGRX, the 24-bit TrueColor server's layout
};

bool decode_all(std::array<Picture, slideshow::frame_count>& pictures) {
    tjhandle const handle = tjInitDecompress();
    if (handle == nullptr)
        return false;
    bool ok = true;
    for (int frame = 1; frame <= slideshow::frame_count && ok; ++frame) {
        auto const jpeg = slideshow::embedded_picture(frame);
        Picture& picture = pictures[static_cast<std::size_t>(frame - 1)];
        int subsampling = 0;
        int colour_space = 0;
        ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &picture.width, &picture.height,
                                 &subsampling, &colour_space) == 0;
        if (!ok)
            break;
        // Not value-initialised: the decoder writes every byte, as in the slideshow.
        picture.pixels.reset(new unsigned char[static_cast<std::size_t>(picture.width) *
                                               static_cast<std::size_t>(picture.height) * 4]);
        ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), picture.pixels.get(), picture.width,
                           picture.width * 4, picture.height, TJPF_BGRX, 0) == 0;
    }
    tjDestroy(handle);
    return ok;
}

} // namespace

int main() {
    std::array<Picture, slideshow::frame_count> pictures;
    if (!decode_all(pictures)) {
        std::fprintf(stderr, "floor: cannot decode the pictures\n");
        return 1;
    }
    Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "floor: cannot open the display\n");
        return 1;
    }
    kit::ScreenGeometry const geometry;
    platform::PixelRect const client = geometry.client_on_screen();
    platform::PixelRect const slot = geometry.slot_in_client(1);
    int const screen = XDefaultScreen(display);
    Window const window = XCreateSimpleWindow(
        display, XRootWindow(display, screen), client.x, client.y,
        static_cast<unsigned>(client.width), static_cast<unsigned>(client.height), 0,
        XBlackPixel(display, screen), XBlackPixel(display, screen));
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);

    Picture& first = pictures[0];
    XImage* const image = XCreateImage(display, XDefaultVisual(display, screen), 24, ZPixmap, 0,
                                       reinterpret_cast<char*>(first.pixels.get()),
                                       static_cast<unsigned>(first.width),
                                       static_cast<unsigned>(first.height), 32, first.width * 4);
    GC const gc = XDefaultGC(display, screen);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && event.xexpose.count == 0) {
            XPutImage(display, window, gc, image, 0, 0, slot.x, slot.y,
                      static_cast<unsigned>(first.width), static_cast<unsigned>(first.height));
            XFlush(display);
        } else if (event.type == ClientMessage) {
            break;
        }
    }
    image->data = nullptr; // the picture owns its pixels
    XDestroyImage(image);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
