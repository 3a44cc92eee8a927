/*
 * Compares, cuts, pastes and converts pictures held as packed RGB bytes. The decoders turn PPM or
 * JPEG bytes into an RgbImage, compare measures how far two of them differ, and same_pixels words
 * that measurement as a test result. Copying works on whole pieces of rows and relies on three
 * bytes a pixel with no padding, the layout that the decoders and save_ppm also use to move all
 * pixels in one go.
 */
#include "kit/rgb_image.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <turbojpeg.h>

namespace kit {

namespace {

// Without the conversion to int the stream would write each byte as a character, not as a number.
void print_rgb(std::ostream& out, std::uint8_t const* rgb) {
    out << "(" << int{rgb[0]} << "," << int{rgb[1]} << "," << int{rgb[2]} << ")";
}

struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

} // namespace

ImageDifference compare(RgbImage const& actual, RgbImage const& expected, int tolerance) {
    ImageDifference difference;
    // `differing` stays 0 for pictures of different sizes, so a caller must ask none() or
    // same_size, not the count alone.
    if (actual.width != expected.width || actual.height != expected.height) {
        difference.same_size = false;
        return difference;
    }
    if (actual.pixels == expected.pixels)
        return difference;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            std::uint8_t const* a = actual.at(x, y);
            std::uint8_t const* e = expected.at(x, y);
            // A pixel is judged by its worst channel: (10,20,30) against (12,20,25) differs by 2,
            // 0 and 5, so it counts as 5 and fails a tolerance of 2.
            int largest = 0;
            for (int channel = 0; channel < 3; ++channel)
                largest = std::max(largest, std::abs(int{a[channel]} - int{e[channel]}));
            // Taken before the tolerance test, so `largest` also reports deviations that are
            // tolerated.
            difference.largest = std::max(difference.largest, largest);
            if (largest <= tolerance)
                continue;
            if (difference.differing++ == 0)
                difference.first = {x, y};
        }
    }
    return difference;
}

::testing::AssertionResult same_pixels(RgbImage const& actual, RgbImage const& expected,
                                       int tolerance) {
    ImageDifference const difference = compare(actual, expected, tolerance);
    if (!difference.same_size) {
        return ::testing::AssertionFailure()
               << "the capture is " << actual.width << "x" << actual.height << ", not "
               << expected.width << "x" << expected.height;
    }
    if (difference.none())
        return ::testing::AssertionSuccess();
    // Equal sizes and a failed none() mean at least one pixel was counted, so `first` no longer
    // holds its default of -1 and at() stays in range.
    auto const [first_x, first_y] = difference.first;
    std::ostringstream text;
    text << "first difference at (" << first_x << "," << first_y << "): captured ";
    print_rgb(text, actual.at(first_x, first_y));
    text << ", expected ";
    print_rgb(text, expected.at(first_x, first_y));
    // Widening the width to long first keeps the product from being computed in int.
    text << "; " << difference.differing << " of " << long{actual.width} * actual.height
         << " pixels differ";
    if (tolerance > 0)
        text << " by more than " << tolerance;
    return ::testing::AssertionFailure() << text.str();
}

RgbImage crop(RgbImage const& image, platform::PixelRect area) {
    RgbImage part(area.width, area.height);
    auto const row_bytes = static_cast<std::size_t>(area.width) * 3;
    // Nothing is clipped here: an area reaching outside the image would read past a row or past
    // the pixels.
    for (int y = 0; y < area.height; ++y)
        std::memcpy(part.at(0, y), image.at(area.x, area.y + y), row_bytes);
    return part;
}

void paste(RgbImage& canvas, RgbImage const& picture, platform::PixelPoint origin) {
    // The overlap in canvas coordinates. A picture 20 wide at x = -5 on a canvas 100 wide gives
    // left 0 and right 15, so 15 pixels a row are copied, starting at the picture's column 5.
    int const left = std::max(0, origin.x);
    int const top = std::max(0, origin.y);
    int const right = std::min(canvas.width, origin.x + picture.width);
    int const bottom = std::min(canvas.height, origin.y + picture.height);
    // A negative width would become a huge size_t in row_bytes. An empty height needs no test,
    // since the loop then does not run.
    if (left >= right)
        return;
    auto const row_bytes = static_cast<std::size_t>(right - left) * 3;
    for (int y = top; y < bottom; ++y)
        std::memcpy(canvas.at(left, y), picture.at(left - origin.x, y - origin.y), row_bytes);
}

bool save_ppm(RgbImage const& image, std::filesystem::path const& path) {
    std::ofstream file(path, std::ios::binary);
    // decode_ppm reads this header back: a 4x2 picture gives "P6", "4 2" and "255" on three lines,
    // then 24 bytes.
    file << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    file.write(reinterpret_cast<char const*>(image.pixels.data()),
               static_cast<std::streamsize>(image.pixels.size()));
    return static_cast<bool>(file);
}

platform::Result<RgbImage> decode_ppm(std::string_view ppm, std::string const& what) {
    std::string const step = "decoding " + what;
    // "P6", then width, height and the largest value, each after white space, then one white
    // space character and the pixels. (Comments, which no screenshot tool writes, are not read.)
    std::size_t at = 0;
    // Each call moves `at` past one number, so the order of the calls is the order of the header.
    // from_chars skips no white space itself, needs no terminating zero, and reports a number too
    // large for int as an error.
    auto const next_number = [&]() -> std::optional<int> {
        while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        int value = 0;
        auto const [end, error] = std::from_chars(ppm.data() + at, ppm.data() + ppm.size(), value);
        if (error != std::errc{} || end == ppm.data() + at)
            return std::nullopt;
        at = static_cast<std::size_t>(end - ppm.data());
        return value;
    };
    if (!ppm.starts_with("P6"))
        return platform::Error{step, "not a binary PPM"};
    at = 2;
    auto const width = next_number();
    auto const height = next_number();
    auto const largest = next_number();
    // from_chars accepts a minus sign, so the sign is checked here, before the sizes are used to
    // allocate the picture.
    if (!width || !height || !largest || *width <= 0 || *height <= 0)
        return platform::Error{step, "a malformed header"};
    if (*largest != 255)
        return platform::Error{step, "not 8 bits a channel"};
    RgbImage image(*width, *height);
    ++at; // the white space after the header
    // With nothing after the header `at` is now one past the size; testing that first keeps the
    // unsigned subtraction from wrapping. Bytes beyond the pixels are ignored.
    if (at > ppm.size() || ppm.size() - at < image.pixels.size())
        return platform::Error{step, "the pixels are cut short"};
    std::memcpy(image.pixels.data(), ppm.data() + at, image.pixels.size());
    return image;
}

platform::Result<RgbImage> decode_jpeg(std::span<const std::uint8_t> jpeg,
                                       std::string const& what) {
    std::string const step = "decoding " + what;
    TjHandle const decoder{tjInitDecompress()};
    if (!decoder)
        return platform::Error{step, tjGetErrorStr2(nullptr)};
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    // The header is read first because the buffer for the pixels must have its full size before
    // decompression.
    if (tjDecompressHeader3(decoder.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colorspace) != 0)
        return platform::Error{step, tjGetErrorStr2(decoder.get())};
    RgbImage picture(width, height);
    // The row pitch is the width times TurboJPEG's size of an RGB pixel, 3, which leaves no
    // padding and so matches RgbImage.
    if (tjDecompress2(decoder.get(), jpeg.data(), jpeg.size(), picture.pixels.data(), width,
                      width * tjPixelSize[TJPF_RGB], height, TJPF_RGB, 0) != 0)
        return platform::Error{step, tjGetErrorStr2(decoder.get())};
    return picture;
}

} // namespace kit
