#include "platform/x11/screen_dpi.h"

#include "platform/unique_handle.h"
#include "platform/x11/xlib.h"

#include <cmath> // std::isfinite, a compiler built-in
#include <string>

namespace platform::x11 {

namespace {

constexpr double min_dpi = 24;
constexpr double max_dpi = 2400;

std::optional<int> rounded_dpi(double dpi) {
    if (!std::isfinite(dpi) || dpi < min_dpi || dpi > max_dpi)
        return std::nullopt;
    // Positive here, so adding a half and truncating rounds as std::lround does, without the
    // maths library.
    return static_cast<int>(dpi + 0.5);
}

// Digits with an optional fraction, "96" or "120.5", the form Xft.dpi takes. Parsed here
// because the library's floating-point parsing would load the maths library for this one use.
std::optional<double> parse_decimal(std::string_view text) {
    double value = 0;
    double place = 1;
    bool any_digit = false;
    bool after_point = false;
    for (char const c : text) {
        if (c >= '0' && c <= '9') {
            any_digit = true;
            if (after_point) {
                place /= 10;
                value += (c - '0') * place;
            } else {
                value = value * 10 + (c - '0');
            }
        } else if (c == '.' && !after_point) {
            after_point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!any_digit)
        return std::nullopt;
    return value;
}

struct DatabaseTraits {
    using Handle = XrmDatabase;
    static Handle invalid() { return nullptr; }
    static void close(Handle database) { XrmDestroyDatabase(database); }
};

std::optional<int> xft_dpi(Display* display) {
    char const* resources = XResourceManagerString(display);
    if (resources == nullptr)
        return std::nullopt;
    XrmInitialize();
    UniqueHandle<DatabaseTraits> const database(XrmGetStringDatabase(resources));
    if (!database)
        return std::nullopt;
    char* type = nullptr;
    XrmValue value{};
    if (!XrmGetResource(database.get(), "Xft.dpi", "Xft.Dpi", &type, &value) ||
        value.addr == nullptr)
        return std::nullopt;
    return parse_dpi(std::string_view(value.addr));
}

} // namespace

std::optional<int> parse_dpi(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    auto const dpi = parse_decimal(value);
    if (!dpi)
        return std::nullopt;
    return rounded_dpi(*dpi);
}

int screen_dpi(Display* display) {
    return xft_dpi(display).value_or(default_dpi);
}

} // namespace platform::x11
