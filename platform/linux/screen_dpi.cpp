/*
 * Finds a screen's dots per inch by trying the Xft.dpi resource, then the width the server reports
 * in pixels and millimetres, then default_dpi. Both of the first two end in rounded_dpi, so an
 * implausible value counts as no answer and the next source is tried.
 */
#include "platform/linux/screen_dpi.h"

#include "platform/linux/xlib.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>

namespace platform::linux {

namespace {

constexpr double min_dpi = 24;
constexpr double max_dpi = 2400;
constexpr double millimetres_per_inch = 25.4;

std::optional<int> rounded_dpi(double dpi) {
    // NaN fails both comparisons, so only the isfinite test keeps it from lround. The bounds apply
    // before rounding: 23.9 is refused, not rounded up to 24.
    if (!std::isfinite(dpi) || dpi < min_dpi || dpi > max_dpi)
        return std::nullopt;
    return static_cast<int>(std::lround(dpi));
}

struct DatabaseDeleter {
    void operator()(XrmDatabase database) const { XrmDestroyDatabase(database); }
};

std::optional<int> xft_dpi(Display* display) {
    char const* resources = XResourceManagerString(display);
    if (resources == nullptr)
        return std::nullopt;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr)
        return std::nullopt;
    // The value found below points into the database, so it must be parsed before this owner
    // destroys the database on return.
    std::unique_ptr<std::remove_pointer_t<XrmDatabase>, DatabaseDeleter> owner(database);
    char* type = nullptr;
    XrmValue value{};
    if (!XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) || value.addr == nullptr)
        return std::nullopt;
    return parse_dpi(std::string_view(value.addr));
}

} // namespace

std::optional<int> parse_dpi(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    double dpi = 0;
    auto const [end, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
    // The whole text must be used up: "120.5" gives 121, but "96dpi" stops at the d and gives
    // none.
    if (error != std::errc{} || end != value.data() + value.size())
        return std::nullopt;
    return rounded_dpi(dpi);
}

std::optional<int> dpi_from_size(int pixels, int millimetres) {
    if (pixels <= 0 || millimetres <= 0)
        return std::nullopt;
    // The double factor comes first, so the product cannot overflow an int: 1920 pixels over 508
    // mm is 1920 * 25.4 / 508 = 96.
    return rounded_dpi(pixels * millimetres_per_inch / millimetres);
}

int screen_dpi(Display* display, int screen) {
    if (auto dpi = xft_dpi(display))
        return *dpi;
    if (auto dpi = dpi_from_size(XDisplayWidth(display, screen), XDisplayWidthMM(display, screen)))
        return *dpi;
    return default_dpi;
}

} // namespace platform::linux
