/* The floor the slideshow is measured against: the least a program must do to show the
 * slideshow's pictures the way it does, in plain C with no C++ runtime. The sixteen pictures
 * are built into the executable as the slideshow's are (read-only data); it decodes all
 * sixteen with TurboJPEG on one thread into one block of 32-bit pixels, opens a bare Xlib window of the slideshow's size
 * and place, and puts picture 1 with one XPutImage at the first exposure. Then, as the
 * slideshow's cycle does, a timerfd wakes it every 4 s to clear the last picture and put the
 * next one: picture 1 again, then 2 to 16, then 1. No lock, no icon, no properties, no error
 * checks beyond the fatal ones. Any client message (a window manager's close request) ends
 * it. */

#define _GNU_SOURCE /* timerfd and CLOCK_MONOTONIC */
#include "floor_geometry.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <turbojpeg.h>
#include <unistd.h>

/* The pictures' bytes, as one read-only table each, between start and end symbols. */
#define EMBED(n, file)                                                                             \
    __asm__(".section .rodata\n.balign 16\nfloor_jpeg" #n ":\n.incbin \"" FLOOR_PICTURES_DIR    \
            "/" file "\"\nfloor_jpeg" #n "_end:\n.previous\n");                                  \
    extern const unsigned char floor_jpeg##n[], floor_jpeg##n##_end[];
EMBED(1, "picture01.jpg")
EMBED(2, "picture02.jpg")
EMBED(3, "picture03.jpg")
EMBED(4, "picture04.jpg")
EMBED(5, "picture05.jpg")
EMBED(6, "picture06.jpg")
EMBED(7, "picture07.jpg")
EMBED(8, "picture08.jpg")
EMBED(9, "picture09.jpg")
EMBED(10, "picture10.jpg")
EMBED(11, "picture11.jpg")
EMBED(12, "picture12.jpg")
EMBED(13, "picture13.jpg")
EMBED(14, "picture14.jpg")
EMBED(15, "picture15.jpg")
EMBED(16, "picture16.jpg")

static const unsigned char* const jpeg_start[] = {
    floor_jpeg1,  floor_jpeg2,  floor_jpeg3,  floor_jpeg4,  floor_jpeg5,  floor_jpeg6,
    floor_jpeg7,  floor_jpeg8,  floor_jpeg9,  floor_jpeg10, floor_jpeg11, floor_jpeg12,
    floor_jpeg13, floor_jpeg14, floor_jpeg15, floor_jpeg16};
static const unsigned char* const jpeg_end[] = {
    floor_jpeg1_end,  floor_jpeg2_end,  floor_jpeg3_end,  floor_jpeg4_end,
    floor_jpeg5_end,  floor_jpeg6_end,  floor_jpeg7_end,  floor_jpeg8_end,
    floor_jpeg9_end,  floor_jpeg10_end, floor_jpeg11_end, floor_jpeg12_end,
    floor_jpeg13_end, floor_jpeg14_end, floor_jpeg15_end, floor_jpeg16_end};

struct picture {
    int width, height;
    unsigned char* pixels; /* 32-bit BGRX, the 24-bit TrueColor server's layout */
};

static struct picture pictures[floor_picture_count];

static int decode_all(void) {
    tjhandle handle = tjInitDecompress();
    if (handle == NULL)
        return 0;
    size_t total = 0;
    for (int i = 0; i < floor_picture_count; ++i) {
        struct picture* picture = &pictures[i];
        int subsampling = 0, colour_space = 0;
        if (tjDecompressHeader3(handle, jpeg_start[i], (unsigned long)(jpeg_end[i] - jpeg_start[i]),
                                &picture->width, &picture->height, &subsampling,
                                &colour_space) != 0)
            return 0;
        total += (size_t)picture->width * (size_t)picture->height * 4;
    }
    /* All the pixels in one block whose pages come in one call, not one fault at a time. */
    unsigned char* block =
        mmap(NULL, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED)
        return 0;
    for (int i = 0; i < floor_picture_count; ++i) {
        struct picture* picture = &pictures[i];
        picture->pixels = block;
        block += (size_t)picture->width * (size_t)picture->height * 4;
        if (tjDecompress2(handle, jpeg_start[i], (unsigned long)(jpeg_end[i] - jpeg_start[i]),
                          picture->pixels, picture->width, picture->width * 4, picture->height,
                          TJPF_BGRX, 0) != 0)
            return 0;
    }
    tjDestroy(handle);
    return 1;
}

static void put(Display* display, Window window, GC gc, Visual* visual, int index) {
    struct picture* picture = &pictures[index];
    XImage* image = XCreateImage(display, visual, 24, ZPixmap, 0, (char*)picture->pixels,
                                 (unsigned)picture->width, (unsigned)picture->height, 32,
                                 picture->width * 4);
    XPutImage(display, window, gc, image, 0, 0, floor_places[index].x, floor_places[index].y,
              (unsigned)picture->width, (unsigned)picture->height);
    image->data = NULL; /* the picture owns its pixels */
    XDestroyImage(image);
}

int main(void) {
    if (!decode_all()) {
        fprintf(stderr, "floor: cannot decode the pictures\n");
        return 1;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "floor: cannot open the display\n");
        return 1;
    }
    int screen = XDefaultScreen(display);
    Visual* visual = XDefaultVisual(display, screen);
    unsigned long black = XBlackPixel(display, screen);
    Window window = XCreateSimpleWindow(display, XRootWindow(display, screen), floor_window_x,
                                        floor_window_y, floor_window_width,
                                        floor_window_height, 0, black, black);
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    GC gc = XDefaultGC(display, screen);

    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    struct itimerspec every_4s = {{4, 0}, {4, 0}};
    if (timer < 0 || timerfd_settime(timer, 0, &every_4s, NULL) != 0) {
        fprintf(stderr, "floor: cannot set a timer\n");
        return 1;
    }
    int shown = 0; /* index of the picture on the window */
    int ticks = 0;
    for (;;) {
        XFlush(display);
        struct pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {timer, POLLIN, 0}};
        if (XPending(display) == 0 && poll(waits, 2, -1) < 0)
            continue;
        if (waits[1].revents & POLLIN) {
            uint64_t expirations = 0;
            if (read(timer, &expirations, sizeof expirations) > 0) {
                /* Tick n shows picture n: 1 again at the first, then 2 to 16, then 1. */
                ++ticks;
                struct picture* old = &pictures[shown];
                XFillRectangle(display, window, gc, floor_places[shown].x, floor_places[shown].y,
                               (unsigned)old->width, (unsigned)old->height);
                shown = (ticks - 1) % floor_picture_count;
                put(display, window, gc, visual, shown);
            }
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.count == 0)
                put(display, window, gc, visual, shown);
            else if (event.type == ClientMessage)
                goto done;
        }
    }
done:
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
