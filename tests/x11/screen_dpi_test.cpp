/*
 * Checks parse_dpi against a table of texts: a plain decimal number gives a rounded whole DPI,
 * other text gives no value.
 */
#include "platform/x11/screen_dpi.h"

#include <gtest/gtest.h>

namespace platform::x11 {
namespace {

TEST(ScreenResolution, ReadsTheXftDpiValue) {
    struct Case {
        char const* value;
        std::optional<int> dpi;
    };
    // 120.5 rounds up to 121 and 95.4 down to 95; surrounding blanks are accepted, a trailing unit
    // is not.
    Case const cases[] = {
        {"96", 96},          {"144", 144},          {"120.5", 121},        {" 192\t", 192},
        {"95.4", 95},        {"", std::nullopt},    {"abc", std::nullopt}, {"96dpi", std::nullopt},
        {"0", std::nullopt}, {"-96", std::nullopt}, {"1e9", std::nullopt}, {"9.6.1", std::nullopt},
        {".", std::nullopt}, {"96.", 96},
    };
    for (Case const& c : cases)
        EXPECT_EQ(parse_dpi(c.value), c.dpi) << '"' << c.value << '"';
}

} // namespace
} // namespace platform::x11
