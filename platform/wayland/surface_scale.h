#pragma once

// How a client area of so many buffer pixels becomes a Wayland surface at a given scale.
// Plain arithmetic, shared by the backend and the tests that check where its pixels land.

#include "platform/platform.h"

#include <numeric>

namespace platform::wayland {

inline constexpr int unit_scale = 120; // scales are kept in 120ths, as the compositor tells them

// `length` buffer pixels in the surface's own units at `scale`, rounded.
constexpr int to_logical(int length, int scale) {
    return (length * unit_scale + scale / 2) / scale;
}

struct SurfaceSize {
    PixelSize units;      // the surface's, in the compositor's units
    PixelSize pixels;     // its buffer's: the client area, and background beyond it
    int buffer_scale = 0; // a whole scale; 0 when a viewport maps the buffer one to one

    bool operator==(SurfaceSize const&) const = default;
};

namespace detail {

// One side of a surface mapped by a viewport. The compositor places a surface at whole units
// and rounds each edge to the output's pixels, so a surface covers its buffer's pixels one to
// one wherever it goes only if its units make a whole number of pixels (at 1.25, 4 units of 5
// pixels); any other is stretched by a pixel where its far edge rounds up. So the surface takes
// the fewest such units that hold `length`, the buffer the pixels they make. Where such a step
// is more than `most_units` units, the side keeps its own length, rounded.
constexpr int most_units = 8;

constexpr void fractional_side(int length, int scale, int& units, int& pixels) {
    int const step = unit_scale / std::gcd(scale, unit_scale);
    if (step > most_units) {
        units = to_logical(length, scale);
        pixels = length;
        return;
    }
    units = ((length * unit_scale + scale - 1) / scale + step - 1) / step * step;
    pixels = units * scale / unit_scale;
}

} // namespace detail

// The surface for a client area of `client` pixels at `scale` (in 120ths): a whole scale that
// divides the client area sets the buffer's scale; any other needs a viewport.
constexpr SurfaceSize surface_size(PixelSize client, int scale) {
    int const whole = scale / unit_scale;
    if (scale % unit_scale == 0 && client.width % whole == 0 && client.height % whole == 0)
        return {{client.width / whole, client.height / whole}, client, whole};
    SurfaceSize size;
    detail::fractional_side(client.width, scale, size.units.width, size.pixels.width);
    detail::fractional_side(client.height, scale, size.units.height, size.pixels.height);
    return size;
}

} // namespace platform::wayland
