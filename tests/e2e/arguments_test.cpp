/*
 * Runs the slideshow once per argument list, one after another, each from its window through
 * picture 1 to a closing background click.
 */
#include "slideshow_test.h"

namespace e2e {
namespace {

class ArgumentsTest : public SlideshowTest {};

// The program takes no arguments: whatever it is given, it starts the same way.
TEST_F(ArgumentsTest, AnyArgumentsGiveTheSameStart) {
    std::vector<std::vector<std::string>> const cases{
        {},
        {"/p", "1234"},
        {"/c"},
        {"/a"},
        {"/s"},
        {"--help"},
        {"-x", "garbage", "\xff\xfe", "", "%s%n"},
        {std::string(100000, 'a')},
    };
    for (auto const& arguments : cases) {
        std::string label = "arguments:";
        // Cutting each argument to 20 characters keeps the 100000-letter one from flooding a
        // failure's trace.
        for (auto const& argument : arguments)
            label += " [" + argument.substr(0, 20) + "]";
        SCOPED_TRACE(label);

        auto slideshow = start_slideshow(arguments);
        ASSERT_TRUE(slideshow) << slideshow.error();
        auto window = wait_for_window(*slideshow);
        ASSERT_TRUE(window) << window.error();
        EXPECT_TRUE(window_in_place(*window));
        EXPECT_TRUE(wait_for_frame(1));
        ASSERT_TRUE(click_client(geometry().background_in_client(1)));
        // The next case needs this process gone, since a start beside a running slideshow ends at
        // once without a window.
        ASSERT_TRUE(ends_cleanly(*slideshow));
    }
}

} // namespace
} // namespace e2e
