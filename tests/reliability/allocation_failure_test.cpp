#include "kit/poll_until.h"
#include "kit/window_properties.h"
#include "kit/xtest_input.h"
#include "reliability_test.h"

#include <X11/keysym.h>
#include <filesystem>

namespace reliability {
namespace {

namespace fs = std::filesystem;

class AllocationFailureTest : public ReliabilityTest {
protected:
    // A copy of the preloaded library beside the program's, where the test user reaches it.
    static std::string const& preload() {
        static std::string const copy = [] {
            fs::path const target =
                fs::path(shared_executable()).parent_path() / "fail_operator_new.so";
            std::error_code error;
            fs::copy_file(SLIDESHOW_FAIL_OPERATOR_NEW, target, fs::copy_options::overwrite_existing,
                          error);
            fs::permissions(
                target, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write, error);
            return error ? std::string{} : target.string();
        }();
        return copy;
    }

    // Whether the slideshow's window is on screen: it exists unmapped while it is created.
    bool on_screen(ChildProcess const& slideshow) {
        for (::Window const window : windows_of(x(), slideshow.pid())) {
            auto const place = kit::window_place(x(), window);
            if (place && place->viewable)
                return true;
        }
        return false;
    }

    // Waits up to 5 s for the report's message window, while `slideshow` runs and, when `shown`
    // is given, until its window is on screen (then set).
    std::optional<::Window> wait_for_report(ChildProcess& slideshow, bool* shown) {
        std::optional<::Window> message;
        kit::poll_until(
            [&] {
                if (!slideshow.running())
                    return true;
                if ((message = error_message_window(x())))
                    return true;
                return shown != nullptr && (*shown = on_screen(slideshow));
            },
            5s, 10ms);
        if (message || (shown != nullptr && *shown))
            return message;
        return error_message_window(x());
    }

    // Presses Return on the message once it has the focus, which it takes when first exposed.
    void dismiss(::Window message) {
        kit::poll_until([&] { return has_focus(x(), message); }, 2s, 10ms);
        EXPECT_TRUE(kit::press_key(x(), XK_Return));
    }

    platform::Result<ChildProcess> start_failing_at(long allocation) {
        auto environment = kit::environment_for(display_name());
        environment.push_back("LD_PRELOAD=" + preload());
        environment.push_back("FAIL_OPERATOR_NEW_AT=" + std::to_string(allocation));
        kit::SpawnOptions options;
        options.run_as = user();
        return ChildProcess::spawn(shared_executable(), {}, environment, options);
    }
};

// The program's allocations with operator new, made to fail one per run from the first on:
// wherever one fails, in start-up, the window's creation or its closing, the program ends with the
// run-time error report (its line on stderr and the message window) and status 1, never
// killed by the exception. Past the allocations of a whole run, from start to the closing
// click, the slideshow runs normally.
TEST_F(AllocationFailureTest, FailedAllocationEndsWithTheReport) {
#ifdef SLIDESHOW_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator takes operator new";
#endif
    use_user(17);
    ASSERT_FALSE(preload().empty());
    int reports = 0;
    for (long allocation = 1;; allocation += 1 + allocation / 4) {
        SCOPED_TRACE("allocation " + std::to_string(allocation));
        ASSERT_LT(allocation, 100000) << "the slideshow never came up";
        auto slideshow = start_failing_at(allocation);
        ASSERT_TRUE(slideshow) << slideshow.error();
        bool shown = false;
        auto message = wait_for_report(*slideshow, &shown);
        if (shown && !message) {
            // The first paint allocates too: picture 1 comes, or the report does.
            kit::poll_until([&] { return (message = error_message_window(x())) || shows_frame(1); },
                            5s, 10ms);
        }
        if (shown && !message) {
            // Closing allocates too.
            ASSERT_TRUE(wait_for_frame(1));
            ASSERT_TRUE(click_client(geometry().background_in_client(1)));
            message = wait_for_report(*slideshow, nullptr);
            if (!message) {
                EXPECT_TRUE(ends_cleanly(*slideshow));
                break;
            }
        }
        ASSERT_TRUE(message || !slideshow->running())
            << "neither window nor report after 5 s; stderr \"" << slideshow->error_output()
            << "\"";
        if (message)
            dismiss(*message);
        auto const status = slideshow->wait_for_exit(2s);
        ASSERT_TRUE(status) << "still running after the message was dismissed";
        EXPECT_EQ(status->describe(), kit::exited_with(1)) << slideshow->error_output();
        EXPECT_EQ(slideshow->error_output(), "slideshow: running the slideshow: out of memory\n");
        ++reports;
    }
    EXPECT_GT(reports, 0);
    std::printf("%d runs ended with the report before one ran normally\n", reports);
}

} // namespace
} // namespace reliability
