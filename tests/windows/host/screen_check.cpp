// Checks what a window shows on an X screen: within a client rectangle of the root window,
// one JPEG picture at its place, black everywhere else, and no black just outside. Captures
// until the screen matches or time runs out, then prints what it saw.
//
// Usage: screen_check --client X,Y,W,H --picture FILE.jpg --at X,Y --tolerance N
//                     --within-ms N [--save FILE.ppm]
// Reads the display from DISPLAY. Exit status 0 when the screen matches, 1 when it does not,
// 2 on bad usage or a failure to capture or decode.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <turbojpeg.h>
#include <vector>

namespace {

// The client rectangle and the captured area are both given this way, in root window coordinates.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Common form of the decoded picture and the screen capture, so that compare can index both alike.
// Rows have no padding: rgb holds exactly width * height * 3 bytes.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // 3 bytes a pixel, rows top-down

    // Points at the red byte, with green and blue after it. In an image 10 wide, (3, 2) is pixel
    // 23 and so byte 69. The coordinates are not checked; callers keep them inside the image.
    unsigned char const* at(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)) *
                    3];
    }
};

// at_x and at_y count from the client area's corner, not the screen's. With tolerance 0 the
// picture must match exactly, and with within_ms 0 the screen is captured once.
struct Options {
    Rect client;
    std::string picture;
    int at_x = 0;
    int at_y = 0;
    int tolerance = 0;
    int within_ms = 0;
    std::string save;
};

// Status 2 keeps a check that could not be made apart from a screen that does not match, which is
// 1. std::exit does not unwind the callers, so their local objects are not destroyed.
[[noreturn]] void fail(std::string const& message) {
    std::fprintf(stderr, "screen_check: %s\n", message.c_str());
    std::exit(2);
}

// Parses a comma-separated list: "10,-20" gives 10, then steps over the comma and gives -20. Empty
// text gives an empty list, so callers check the count they need.
std::vector<int> numbers(std::string_view text) {
    std::vector<int> values;
    // strtol needs a terminating zero, which a string_view does not promise.
    std::string const copy(text);
    char const* position = copy.c_str();
    while (*position != '\0') {
        char* end = nullptr;
        values.push_back(static_cast<int>(std::strtol(position, &end, 10)));
        // strtol leaves end where it started when it finds no number; without this check, text
        // such as "x" would keep the loop in place forever.
        if (end == position)
            fail("bad number list: " + copy);
        position = *end == ',' ? end + 1 : end;
    }
    return values;
}

Options parse_options(int argc, char** argv) {
    Options options;
    bool have_client = false;
    bool have_at = false;
    // Options come as name and value pairs, hence the step of 2. If one is repeated, the later
    // value replaces the earlier.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const name = argv[i];
        std::string_view const value = argv[i + 1];
        if (name == "--client") {
            auto const v = numbers(value);
            if (v.size() != 4)
                fail("--client takes X,Y,W,H");
            options.client = {v[0], v[1], v[2], v[3]};
            have_client = true;
        } else if (name == "--at") {
            auto const v = numbers(value);
            if (v.size() != 2)
                fail("--at takes X,Y");
            options.at_x = v[0];
            options.at_y = v[1];
            have_at = true;
        } else if (name == "--picture") {
            options.picture = value;
        } else if (name == "--tolerance") {
            options.tolerance = numbers(value).at(0);
        } else if (name == "--within-ms") {
            options.within_ms = numbers(value).at(0);
        } else if (name == "--save") {
            options.save = value;
        } else {
            fail("unknown option " + std::string(name));
        }
    }
    // The two flags are needed because zeros are valid coordinates and cannot stand for "not
    // given". Tolerance and time may be left out and are then 0.
    if (!have_client || !have_at || options.picture.empty())
        fail("usage: screen_check --client X,Y,W,H --picture FILE --at X,Y --tolerance N "
             "--within-ms N [--save FILE.ppm]");
    return options;
}

// The picture as libjpeg-turbo decodes it, with its default (accurate) settings.
RgbImage decode_jpeg(std::string const& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> const jpeg{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    if (jpeg.empty())
        fail("cannot read " + path);
    // tjhandle is a plain void pointer, so the deleter is named explicitly to free the decoder on
    // return.
    std::unique_ptr<void, int (*)(tjhandle)> const decoder(tjInitDecompress(), &tjDestroy);
    if (!decoder)
        fail("tjInitDecompress failed");
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    // The header is read first because the pixel buffer must have its full size before the decoder
    // writes into it.
    if (tjDecompressHeader3(decoder.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colorspace) != 0)
        fail(path + ": " + tjGetErrorStr2(decoder.get()));
    RgbImage image{width, height, {}};
    image.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // The 0 after the width is the pitch and means rows without padding, as RgbImage::at expects.
    if (tjDecompress2(decoder.get(), jpeg.data(), jpeg.size(), image.rgb.data(), width, 0, height,
                      TJPF_RGB, 0) != 0)
        fail(path + ": " + tjGetErrorStr2(decoder.get()));
    return image;
}

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. A zero mask has no such
// bit and would loop forever without the first test, so it gives 0.
int mask_shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// XDestroyImage is a macro.
int destroy_image(XImage* image) {
    return XDestroyImage(image);
}

// The root window's pixels in `area` (which must lie on the screen), as 8-bit RGB.
RgbImage capture(Display* display, Rect area) {
    Window const root = DefaultRootWindow(display);
    std::unique_ptr<XImage, int (*)(XImage*)> const image(
        XGetImage(display, root, area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap),
        &destroy_image);
    if (!image)
        fail("XGetImage failed");
    // The masks come with the image, so the channel order is not assumed. With a red mask of
    // 0xFF0000 the shift is 16, and pixel 0x204060 has red 0x20.
    int const red_shift = mask_shift(image->red_mask);
    int const green_shift = mask_shift(image->green_mask);
    int const blue_shift = mask_shift(image->blue_mask);
    RgbImage rgb{area.width, area.height, {}};
    rgb.rgb.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) *
                    3);
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            unsigned long const pixel = XGetPixel(image.get(), x, y);
            rgb.rgb.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> red_shift));
            rgb.rgb.push_back(
                static_cast<unsigned char>((pixel & image->green_mask) >> green_shift));
            rgb.rgb.push_back(static_cast<unsigned char>((pixel & image->blue_mask) >> blue_shift));
        }
    }
    return rgb;
}

// matches decides by the largest difference, so a single pixel beyond the tolerance fails the
// check. The mean and the picture mismatch count serve only the printed report.
struct Comparison {
    int max_difference = 0;     // over the picture's pixels, any channel
    double mean_difference = 0; // over the picture's channels
    long picture_mismatches = 0;
    long background_mismatches = 0; // non-black pixels of the client area outside the picture
    long outside_black = 0;         // black pixels in the ring just outside the client area

    bool matches(int tolerance) const {
        return max_difference <= tolerance && background_mismatches == 0 && outside_black == 0;
    }
};

// `screen` covers the client area and a one-pixel ring around it.
Comparison compare(RgbImage const& screen, RgbImage const& picture, Options const& options) {
    Comparison result;
    long long total_difference = 0;
    long picture_channels = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            unsigned char const* const seen = screen.at(x, y);
            bool const black = seen[0] == 0 && seen[1] == 0 && seen[2] == 0;
            // Takes off the ring: screen pixel (0, 0) is client pixel (-1, -1). For a client area
            // 640 wide the screen image is 642 wide, and its last column becomes 640, which is
            // outside again.
            int const client_x = x - 1;
            int const client_y = y - 1;
            if (client_x < 0 || client_y < 0 || client_x >= options.client.width ||
                client_y >= options.client.height) {
                // A black pixel here counts against the match, so whatever surrounds the client
                // area must not be pure black.
                result.outside_black += black ? 1 : 0;
                continue;
            }
            int const picture_x = client_x - options.at_x;
            int const picture_y = client_y - options.at_y;
            if (picture_x < 0 || picture_y < 0 || picture_x >= picture.width ||
                picture_y >= picture.height) {
                result.background_mismatches += black ? 0 : 1;
                continue;
            }
            unsigned char const* const wanted = picture.at(picture_x, picture_y);
            // A pixel is judged by its worst channel. Seen (10, 20, 30) against wanted (12, 20,
            // 25) differs by 2, 0 and 5, so at tolerance 4 it is one mismatch, while the mean
            // takes in all three differences.
            int worst = 0;
            for (int channel = 0; channel < 3; ++channel) {
                int const difference = std::abs(int{seen[channel]} - int{wanted[channel]});
                worst = std::max(worst, difference);
                total_difference += difference;
                ++picture_channels;
            }
            result.max_difference = std::max(result.max_difference, worst);
            result.picture_mismatches += worst > options.tolerance ? 1 : 0;
        }
    }
    // No picture pixel may fall inside the client area; the mean then stays 0 instead of dividing
    // by zero.
    if (picture_channels > 0)
        result.mean_difference =
            static_cast<double>(total_difference) / static_cast<double>(picture_channels);
    return result;
}

// Binary PPM wants a text header, then RGB bytes in rows from the top, which is how RgbImage
// already stores them.
void save_ppm(RgbImage const& image, std::string const& path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    file.write(reinterpret_cast<char const*>(image.rgb.data()),
               static_cast<std::streamsize>(image.rgb.size()));
}

} // namespace

int main(int argc, char** argv) {
    Options const options = parse_options(argc, argv);
    RgbImage const picture = decode_jpeg(options.picture);
    std::unique_ptr<Display, int (*)(Display*)> const display(XOpenDisplay(nullptr),
                                                              &XCloseDisplay);
    if (!display)
        fail("cannot open the X display");
    // Widens the client area by the ring: 100,50 640x480 becomes 99,49 642x482. compare relies on
    // this margin of exactly 1, and the ring too must lie on the screen.
    Rect const area{options.client.x - 1, options.client.y - 1, options.client.width + 2,
                    options.client.height + 2};

    // The steady clock is not moved by changes to the system time, so the wait keeps its length.
    auto const deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.within_ms);
    for (;;) {
        RgbImage const screen = capture(display.get(), area);
        Comparison const result = compare(screen, picture, options);
        // The time is looked at after the comparison, so there is at least one capture, and the
        // result reported at the deadline is a finished one.
        bool const last = std::chrono::steady_clock::now() >= deadline;
        if (result.matches(options.tolerance) || last) {
            std::printf("picture %s at (%d,%d) in client area %d,%d %dx%d: max channel "
                        "difference %d (mean %.3f, tolerance %d), %ld picture pixels beyond "
                        "tolerance, %ld non-black background pixels, %ld black pixels "
                        "outside\n",
                        options.picture.c_str(), options.at_x, options.at_y, options.client.x,
                        options.client.y, options.client.width, options.client.height,
                        result.max_difference, result.mean_difference, options.tolerance,
                        result.picture_mismatches, result.background_mismatches,
                        result.outside_black);
            // Saves the very capture that was judged, ring included, so the file is 2 pixels wider
            // and higher than the client area.
            if (!options.save.empty())
                save_ppm(screen, options.save);
            return result.matches(options.tolerance) ? 0 : 1;
        }
        // The window may not have painted yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
