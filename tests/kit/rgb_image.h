#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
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

// How far two pictures of one size are apart: the pixels where some channel differs by more
// than the tolerance, the first of them in reading order, and the largest channel difference.
struct ImageDifference {
    bool same_size = true;
    long differing = 0;
    platform::PixelPoint first{-1, -1};
    int largest = 0;

    bool none() const { return same_size && differing == 0; }
};

ImageDifference compare(RgbImage const& actual, RgbImage const& expected, int tolerance = 0);

// Each channel within `tolerance` of the expected picture, pixel for pixel (0: exact). On a
// mismatch, tells the first differing pixel in reading order and how many pixels differ.
::testing::AssertionResult same_pixels(RgbImage const& actual, RgbImage const& expected,
                                       int tolerance = 0);

// The part of `image` in `area`, which must lie inside it.
RgbImage crop(RgbImage const& image, platform::PixelRect area);

// Copies `picture` into `canvas` with its top-left corner at `origin`, clipped.
void paste(RgbImage& canvas, RgbImage const& picture, platform::PixelPoint origin);

// Writes `image` as a binary PPM, to look at when a comparison fails; false on failure.
bool save_ppm(RgbImage const& image, std::filesystem::path const& path);

// Decodes a binary PPM (P6, 8 bits a channel), as screenshot tools write it; `what` names it
// in an error.
platform::Result<RgbImage> decode_ppm(std::string_view ppm, std::string const& what);

// Decodes JPEG bytes with TurboJPEG's defaults; `what` names them in an error.
platform::Result<RgbImage> decode_jpeg(std::span<const std::uint8_t> jpeg, std::string const& what);

} // namespace kit
