#pragma once

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace kit {

// A picture as 8-bit red, green, blue triples, row by row with no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbImage() = default;
    // An all-black picture.
    RgbImage(int w, int h)
        : width(w), height(h),
          pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3) {}

    std::uint8_t* at(int x, int y) { return pixels.data() + offset(x, y); }
    std::uint8_t const* at(int x, int y) const { return pixels.data() + offset(x, y); }

private:
    std::size_t offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               3;
    }
};

// Exact, pixel for pixel. On a mismatch, tells the first differing pixel in reading order and
// how many pixels differ.
::testing::AssertionResult same_pixels(RgbImage const& actual, RgbImage const& expected);

} // namespace kit
