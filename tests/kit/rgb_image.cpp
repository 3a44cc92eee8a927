#include "kit/rgb_image.h"

#include <sstream>

namespace kit {

namespace {

void print_rgb(std::ostream& out, std::uint8_t const* rgb) {
    out << "(" << int{rgb[0]} << "," << int{rgb[1]} << "," << int{rgb[2]} << ")";
}

} // namespace

::testing::AssertionResult same_pixels(RgbImage const& actual, RgbImage const& expected) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return ::testing::AssertionFailure()
               << "the capture is " << actual.width << "x" << actual.height << ", not "
               << expected.width << "x" << expected.height;
    }
    if (actual.pixels == expected.pixels)
        return ::testing::AssertionSuccess();
    long differing = 0;
    int first_x = -1;
    int first_y = -1;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            std::uint8_t const* a = actual.at(x, y);
            std::uint8_t const* e = expected.at(x, y);
            if (a[0] == e[0] && a[1] == e[1] && a[2] == e[2])
                continue;
            if (differing++ == 0) {
                first_x = x;
                first_y = y;
            }
        }
    }
    std::ostringstream text;
    text << "first difference at (" << first_x << "," << first_y << "): captured ";
    print_rgb(text, actual.at(first_x, first_y));
    text << ", expected ";
    print_rgb(text, expected.at(first_x, first_y));
    text << "; " << differing << " of " << long{actual.width} * actual.height << " pixels differ";
    return ::testing::AssertionFailure() << text.str();
}

} // namespace kit
