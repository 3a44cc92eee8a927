// Prints where the slideshow's window and pictures land on a screen with no window manager,
// for the scripts that capture or click it and for the benchmark report:
//
//   slideshow_geometry [--dpi N]
//
//   dpi N
//   client X Y WIDTH HEIGHT                 the client area on the screen
//   picture FRAME X Y WIDTH HEIGHT          each picture in the client area, unclipped
//   background FRAME X Y                    a client point that picture does not cover

#include "geometry/screen_geometry.h"
#include "slideshow/picture_set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    int dpi = 96;
    if (argc == 3 && std::strcmp(argv[1], "--dpi") == 0) {
        char* end = nullptr;
        long const value = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || value < 24 || value > 960) {
            std::fprintf(stderr, "slideshow_geometry: --dpi takes a number from 24 to 960\n");
            return 2;
        }
        dpi = static_cast<int>(value);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: slideshow_geometry [--dpi N]\n");
        return 2;
    }
    geometry::ScreenGeometry const screen(dpi);
    platform::PixelRect const client = screen.client_on_screen();
    std::printf("dpi %d\nclient %d %d %d %d\n", dpi, client.x, client.y, client.width,
                client.height);
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        platform::PixelRect const slot = screen.slot_in_client(frame);
        std::printf("picture %d %d %d %d %d\n", frame, slot.x, slot.y, slot.width, slot.height);
    }
    for (int frame = 1; frame <= slideshow::frame_count; ++frame) {
        platform::PixelPoint const point = screen.background_in_client(frame);
        std::printf("background %d %d %d\n", frame, point.x, point.y);
    }
    return 0;
}
