// The Wayland window's surface and buffer sizes at whole and fractional output scales.
#include "platform/wayland/surface_scale.h"

#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <tuple>

namespace {

using platform::PixelSize;
using platform::wayland::surface_size;
using platform::wayland::SurfaceSize;
using platform::wayland::unit_scale;

TEST(SurfaceSizeTest, GivesTheSurfaceAndBufferForEachScale) {
    struct Case {
        char const* what;
        PixelSize client;
        int scale; // in 120ths
        SurfaceSize expected;
    };
    Case const cases[] = {
        {"scale 1", {863, 693}, 120, {{863, 693}, {863, 693}, 1}},
        {"scale 2", {1726, 1386}, 240, {{863, 693}, {1726, 1386}, 2}},
        // 4 units make 5 pixels: 863.2 and 692.8 units round up to the next 4.
        {"scale 1.25", {1079, 866}, 150, {{864, 696}, {1080, 870}, 0}},
        // 2 units make 3 pixels.
        {"scale 1.5", {1295, 1040}, 180, {{864, 694}, {1296, 1041}, 0}},
        // 10 units make 11 pixels, more than is worth padding: the sides keep their lengths.
        {"scale 1.1", {949, 762}, 132, {{863, 693}, {949, 762}, 0}},
        // A whole scale that does not divide the area maps its pixels through the viewport.
        {"scale 2, odd area", {1727, 1386}, 240, {{864, 693}, {1728, 1386}, 0}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(surface_size(c.client, c.scale), c.expected) << c.what;
}

// Wherever the compositor puts such a surface, its edges round to the same pixels: its units
// make whole pixels, as many as the buffer has, and the buffer holds the client area with less
// than one step of units to spare.
TEST(SurfaceSizeTest, FractionalSurfacesCoverWholePixelsAndHoldTheClientArea) {
    for (int scale = unit_scale + 1; scale < 3 * unit_scale; ++scale) {
        if (scale % unit_scale == 0)
            continue;
        int const step_units = unit_scale / std::gcd(scale, unit_scale);
        if (step_units > 8)
            continue;
        int const step_pixels = step_units * scale / unit_scale;
        for (int length : {863, 864, 1079, 2589}) {
            SurfaceSize const size = surface_size({length, length + 1}, scale);
            for (auto [units, pixels, client] :
                 {std::tuple{size.units.width, size.pixels.width, length},
                  std::tuple{size.units.height, size.pixels.height, length + 1}}) {
                SCOPED_TRACE("scale " + std::to_string(scale) + "/120, " + std::to_string(client) +
                             " pixels");
                EXPECT_EQ(units % step_units, 0);
                EXPECT_EQ(units * scale, pixels * unit_scale);
                EXPECT_GE(pixels, client);
                EXPECT_LT(pixels - client, step_pixels);
            }
        }
    }
}

} // namespace
