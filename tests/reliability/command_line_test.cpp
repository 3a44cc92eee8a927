/*
 * Runs the slideshow once with no arguments and keeps its first frame as the reference, then once
 * for each unusual command line, comparing each capture with that reference. All runs share one
 * lambda, which starts the program, waits for its window and frame 1, captures the client area,
 * clicks the background, and checks the exit and both output streams.
 */
#include "reliability_test.h"

namespace reliability {
namespace {

class CommandLineTest : public ReliabilityTest {};

struct CommandLine {
    char const* label;
    std::vector<std::string> arguments;
};

// Cycles through the eight forms and appends the index: 0 gives "/s0", 9 gives "/p9" and 10 gives
// "123410".
std::vector<std::string> many_arguments(std::size_t count) {
    std::vector<std::string> arguments;
    char const* const forms[] = {"/s", "/p", "1234", "-c", "/c:5678", "--", "\xff", "x=y"};
    for (std::size_t i = 0; i < count; ++i)
        arguments.push_back(std::string(forms[i % std::size(forms)]) + std::to_string(i));
    return arguments;
}

// The program reads no arguments: whatever its command line, it shows the same slideshow as
// with none, pixel for pixel, says nothing, and ends with a background click.
TEST_F(CommandLineTest, EveryCommandLineGivesTheSameSlideshow) {
    std::vector<CommandLine> const command_lines{
        {"screen saver: show", {"/s"}},
        {"screen saver: show, upper case", {"/S"}},
        {"screen saver: show, dash", {"-s"}},
        {"screen saver: preview in a window", {"/p", "1234"}},
        {"screen saver: preview, joined value", {"/p:1234"}},
        {"screen saver: preview, no value", {"/p"}},
        {"screen saver: preview, value not a number", {"/p", "window"}},
        {"screen saver: settings", {"/c"}},
        {"screen saver: settings with a window", {"/c:5678"}},
        {"screen saver: password", {"/a", "1234"}},
        {"help", {"/?", "-h", "--help"}},
        {"X toolkit options", {"-display", ":9999", "-geometry", "10x10+0+0", "-iconic"}},
        {"empty arguments", {"", "", ""}},
        {"format directives", {"%s%s%s%n%x", "%99999999d"}},
        {"invalid UTF-8", {"\xff\xfe", "\xc3\x28", "\xc0\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80"}},
        {"control characters",
         {"\x01\x02\x03", "\x1b[2J\x1b]0;title\x07", "tab\tnew\nline\r", "\x7f"}},
        {"one argument of 100 KB", {std::string(100 * 1024, 'a')}},
        {"10,000 arguments", many_arguments(10000)},
    };
    use_user(8);

    // Uses EXPECT throughout, because a fatal ASSERT can only leave a function that returns void.
    // A run that gets no window returns an empty image.
    auto const run = [this](std::vector<std::string> const& arguments) -> kit::RgbImage {
        auto slideshow = start_slideshow(arguments);
        EXPECT_TRUE(slideshow) << slideshow.error();
        if (!slideshow)
            return {};
        auto window = wait_for_own_window(*slideshow);
        EXPECT_TRUE(window) << window.error();
        if (!window)
            return {};
        EXPECT_TRUE(window_in_place(*window));
        EXPECT_TRUE(wait_for_frame(1));
        // Taken before the click, which ends the program. A failed capture does not return early,
        // so the click still ends this run before the next one starts.
        auto capture = capture_client();
        EXPECT_TRUE(capture) << capture.error();
        EXPECT_TRUE(click_client(geometry().background_in_client(1)));
        EXPECT_TRUE(ends_cleanly(*slideshow));
        EXPECT_EQ(slideshow->standard_output(), "");
        EXPECT_EQ(slideshow->error_output(), "");
        return capture ? std::move(*capture) : kit::RgbImage{};
    };

    kit::RgbImage const plain = run({});
    // Without a reference picture the comparisons below would mean nothing, so the test stops
    // here.
    ASSERT_GT(plain.width, 0);
    for (CommandLine const& command_line : command_lines) {
        SCOPED_TRACE(command_line.label);
        kit::RgbImage const capture = run(command_line.arguments);
        EXPECT_TRUE(kit::same_pixels(capture, plain));
    }
}

} // namespace
} // namespace reliability
